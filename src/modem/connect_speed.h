// The speed a modem names in its connect message ("CONNECT 2400",
// "CONNECT 9600/ARQ"): the rate the mark's characters come at, which the
// setting moment allows for. A bare "CONNECT" names none (the modems of old
// said so at 300 bit/s); the port's own speed then stands. So it does for a
// number that is no modem's rate ("CONNECT 12O0" after line noise, or a
// carrier speed the message names in a form of its own): the character
// time of a wrong rate would move every mark it times.
#pragma once

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

namespace synclok {

// The rates a modem's connect message names.
inline constexpr std::array<int, 19> kConnectSpeeds{300,   1200,  2400,  4800,  7200,  9600,  12000,
                                                    14400, 16800, 19200, 21600, 24000, 26400, 28800,
                                                    31200, 33600, 38400, 57600, 115200};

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
    if (digits == 0 || i == text.size()) return std::nullopt;
    if (std::find(kConnectSpeeds.begin(), kConnectSpeeds.end(), speed) == kConnectSpeeds.end()) return std::nullopt;
    return static_cast<int>(speed);
}

}  // namespace synclok
