// The final result codes of a dial, and their causes in the run's words.
#include "modem/dial_answer.h"

namespace synclok {
namespace {

struct AnswerText {
    std::string_view words;
    std::string_view digit;  // V0's code; empty where modems differ
    std::string_view cause;
};

// DELAYED and BLACKLISTED come from modems that enforce a country's rules
// on redialing; their numeric codes differ from maker to maker, so only
// their words are known.
constexpr AnswerText kAnswers[] = {
    {"BUSY", "7", "line busy"},
    {"NO ANSWER", "8", "no answer"},
    {"NO DIALTONE", "6", "no dial tone"},
    {"NO DIAL TONE", "", "no dial tone"},
    {"DELAYED", "", "dialing delayed by the modem"},
    {"BLACKLISTED", "", "number blacklisted by the modem"},
    {"ERROR", "4", "modem error"},
};
constexpr std::string_view kNoCarrierDigit = "3";
constexpr std::string_view kNoCarrierCause = "no carrier";
// Past this a line is noise, not a result code.
constexpr std::size_t kLongestAnswer = 80;

std::string_view trimmed(std::string_view s) {
    constexpr std::string_view kBlank = " \t\r\n";
    const std::size_t first = s.find_first_not_of(kBlank);
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(kBlank) - first + 1);
}

// The whole line is the word, or the word and what a modem adds after a
// blank ("DELAYED 30" names the minutes left).
bool saysWord(std::string_view line, std::string_view word) {
    return !word.empty() && line.substr(0, word.size()) == word && (line.size() == word.size() || line[word.size()] == ' ');
}

}  // namespace

std::optional<std::string_view> dialAnswerCause(std::string_view line, std::string_view noCarrierText) {
    line = trimmed(line);
    if (line.empty()) return std::nullopt;
    for (const AnswerText& a : kAnswers)
        if (saysWord(line, a.words) || (!a.digit.empty() && line == a.digit)) return a.cause;
    const std::string_view noCarrier = trimmed(noCarrierText);
    if (saysWord(line, noCarrier) || line == kNoCarrierDigit) return kNoCarrierCause;
    return std::nullopt;
}

std::optional<std::string_view> DialAnswers::scan(std::string_view bytes) {
    std::optional<std::string_view> found;
    for (char ch : bytes) {
        if (ch != '\r' && ch != '\n') {
            if (partial_.size() < kLongestAnswer) partial_ += ch;
            continue;
        }
        if (!found) found = dialAnswerCause(partial_, noCarrier_);
        partial_.clear();
    }
    return found;
}

}  // namespace synclok
