// Carrier from the modem's messages, for lines without a DCD signal
// (pseudo-terminals, some USB adapters): present once the connect message
// has been seen in what the carrier wait flushes, absent again after the
// no-carrier message. A message split across two flushes is still found.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>

namespace synclok {

// A line read during a call that reports the carrier's loss: the modem's
// no-carrier message alone on it (a numeric result such as "3" only so),
// or, for a message of words, anywhere on it, where it cut a line short.
inline bool reportsNoCarrier(std::string_view line, std::string_view noCarrier) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    if (noCarrier.empty()) return false;
    if (line == noCarrier) return true;
    constexpr std::size_t kShortest = 4;
    return noCarrier.size() >= kShortest && line.find(noCarrier) != std::string_view::npos;
}

class CarrierText {
public:
    CarrierText(std::string connect, std::string noCarrier)
        : connect_(std::move(connect)), noCarrier_(std::move(noCarrier)) {}

    // The carrier state after these flushed bytes, given the state before:
    // the later of the two messages decides.
    bool scan(const std::string& bytes, bool carrier) {
        std::string text = tail_ + bytes;
        std::size_t c = connect_.empty() ? std::string::npos : text.rfind(connect_);
        std::size_t n = noCarrier_.empty() ? std::string::npos : text.rfind(noCarrier_);
        if (c != std::string::npos && (n == std::string::npos || c > n)) carrier = true;
        if (n != std::string::npos && (c == std::string::npos || n > c)) carrier = false;
        std::size_t keep = std::max(connect_.size(), noCarrier_.size());
        tail_ = text.size() > keep ? text.substr(text.size() - keep) : text;
        return carrier;
    }

private:
    std::string connect_, noCarrier_, tail_;
};

}  // namespace synclok
