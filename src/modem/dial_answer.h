// The modem's own answer to a dial: the final result codes that say no
// call will come (BUSY, NO ANSWER, NO DIALTONE, DELAYED, BLACKLISTED, ERROR
// and the settings' no-carrier text), in words (V1) or as the digit of
// V0, and the cause a run names for each ("line busy").
//
// DialAnswers reads the bytes the carrier wait flushes, which split lines
// anywhere, and finds the first whole line that is such an answer.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace synclok {

// The cause a line names when it is one of the final answers, else none.
// The line may carry its line ends and blanks around it.
std::optional<std::string_view> dialAnswerCause(std::string_view line, std::string_view noCarrierText);

class DialAnswers {
public:
    explicit DialAnswers(std::string noCarrierText) : noCarrier_(std::move(noCarrierText)) {}
    // The cause of the first answer completed in these bytes, with what
    // came before them; none while no whole line is one.
    std::optional<std::string_view> scan(std::string_view bytes);

private:
    std::string noCarrier_;
    std::string partial_;  // the line begun and not yet ended
};

}  // namespace synclok
