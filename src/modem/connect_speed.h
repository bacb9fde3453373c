// The speed a modem names in its connect message ("CONNECT 2400",
// "CONNECT 9600/ARQ"): the rate the mark's characters come at, which the
// setting moment allows for. A bare "CONNECT" names none (the modems of old
// said so at 300 bit/s); the port's own speed then stands.
#pragma once

#include <optional>
#include <string_view>

namespace synclok {

// The speed after the last connect message in text, when it names one.
inline std::optional<int> connectSpeed(std::string_view text, std::string_view connectResponse) {
    if (connectResponse.empty()) return std::nullopt;
    const std::size_t at = text.rfind(connectResponse);
    if (at == std::string_view::npos) return std::nullopt;
    std::size_t i = at + connectResponse.size();
    while (i < text.size() && text[i] == ' ') ++i;
    long speed = 0;
    std::size_t digits = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9' && digits < 7; ++i, ++digits)
        speed = speed * 10 + (text[i] - '0');
    // Digits cut off by the end of a flush cannot be trusted to be all of them.
    if (digits == 0 || i == text.size() || speed < 50) return std::nullopt;
    return static_cast<int>(speed);
}

}  // namespace synclok
