// Carrier from the modem's messages, for lines without a DCD signal
// (pseudo-terminals, some USB adapters): present once the connect message
// has been seen in what the carrier wait flushes, absent again after the
// no-carrier message. A message split across two flushes is still found.
#pragma once

#include <algorithm>
#include <string>

namespace synclok {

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
