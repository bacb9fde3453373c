// How the Naval Observatory's time line is told from the rest of what the
// service sends, and what its on-time mark looks like.
#include "service/usno_line.h"

#include <cstddef>

#include "service/columns.h"

namespace synclok {
namespace {

// Column by column ('9' a digit, ' ' a blank, else itself). The service
// sends every field at its full width, zero-padded: a blank where a digit
// belongs was a digit that line noise wiped out, and reading the field
// without it would name another number.
constexpr std::string_view kForm = "99999 999 999999 UTC";
constexpr std::string_view kMark = "*\r";

bool fits(char form, char ch) {
    if (form == '9') return columns::isDigit(ch);
    return ch == form;
}

// Characters first..first+width-1 (counted from 1) as a number.
int field(std::string_view line, std::size_t first, std::size_t width) {
    return columns::digits(line, first - 1, width);
}

// The text fits the form as far as it goes, blanks after it.
bool fitsForm(std::string_view text) {
    if (text.size() > kForm.size() && text.find_first_not_of(' ', kForm.size()) != std::string_view::npos) return false;
    return columns::fitsForm(text.substr(0, kForm.size()), kForm, fits);
}

}  // namespace

static_assert(kForm.size() == kUsnoLineLength);

bool recognisesUsnoLine(std::string_view line) {
    const std::size_t cr = line.find('\r');
    if (cr == std::string_view::npos || line.find_first_not_of('\n', cr + 1) != std::string_view::npos) return false;
    const std::string_view text = line.substr(0, cr);
    return text.size() >= kForm.size() && fitsForm(text);
}

bool mayBeginUsnoLine(std::string_view soFar) { return soFar.find('\r') == std::string_view::npos && fitsForm(soFar); }

bool isUsnoMark(std::string_view line) { return line == kMark; }

}  // namespace synclok

namespace synclok {

std::optional<TimeCode> parseUsnoTimeCode(std::string_view line) {
    if (!recognisesUsnoLine(line)) return std::nullopt;
    return TimeCode{.mjd = field(line, 1, 5),
                    .dayOfYear = field(line, 7, 3),
                    .hour = field(line, 11, 2),
                    .minute = field(line, 13, 2),
                    .second = field(line, 15, 2),
                    .markPlace = MarkPlace::NextLine,
                    .markKind = MarkKind::Published,
                    .advanceMicros = 0,
                    .defaultLineDelayMicros = 0,
                    .leapWarning = std::nullopt,
                    .dut1Tenths = 0,
                    .summerTimeNotice = {},
                    .reportLines = {},
                    .localTimeChecked = std::nullopt};
}

}  // namespace synclok
