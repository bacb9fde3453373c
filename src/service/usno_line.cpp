// How the Naval Observatory's time line is told from the rest of what the
// service sends, and what its on-time mark looks like.
#include "service/usno_line.h"

#include <cstddef>

namespace synclok {
namespace {

constexpr std::size_t kMinLength = 20;
constexpr std::string_view kMark = "*\r";

}  // namespace

bool isUsnoCandidate(std::string_view line) {
    return line.size() >= kMinLength && line.find("UTC") != std::string_view::npos;
}

bool timeSignalCharactersOnly(std::string_view line) {
    return line.find_first_not_of(kTimeSignalCharacters) == std::string_view::npos;
}

bool recognisesUsnoLine(std::string_view line) { return isUsnoCandidate(line) && timeSignalCharactersOnly(line); }

bool isUsnoMark(std::string_view line) { return line == kMark; }

}  // namespace synclok
