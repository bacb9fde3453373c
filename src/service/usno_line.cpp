// How the Naval Observatory's time line is told from the rest of what the
// service sends, and what its on-time mark looks like.
#include "service/usno_line.h"

#include <cstddef>

namespace synclok {
namespace {

// Column by column ('9' a digit or a blank, ' ' a blank, else itself).
constexpr std::string_view kForm = "99999 999 999999 UTC";
constexpr std::string_view kMark = "*\r";

bool fits(char form, char ch) {
    if (form == '9') return ch == ' ' || (ch >= '0' && ch <= '9');
    return ch == form;
}

}  // namespace

bool recognisesUsnoLine(std::string_view line) {
    const std::size_t cr = line.find('\r');
    if (cr == std::string_view::npos || line.find_first_not_of('\n', cr + 1) != std::string_view::npos) return false;
    const std::string_view text = line.substr(0, cr);
    if (text.size() < kForm.size() || text.find_first_not_of(' ', kForm.size()) != std::string_view::npos)
        return false;
    for (std::size_t i = 0; i < kForm.size(); ++i)
        if (!fits(kForm[i], text[i])) return false;
    return true;
}

bool isUsnoMark(std::string_view line) { return line == kMark; }

}  // namespace synclok
