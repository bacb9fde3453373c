// Bells received from the line ring the user's terminal at most once a
// second, however many the service or the line's noise sends: a flood of
// them would otherwise ring for every byte. The manual terminal and the
// time set's screen both keep one of these.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace synclok {

inline constexpr char kBell = 7;

class BellLimit {
public:
    // True when a bell received at now may ring, and then it has rung. A
    // clock set back meanwhile does not silence the bells until it has
    // caught up again.
    bool mayRing(std::int64_t nowMicros);
    // text without the bells that may not ring at now: of a run of them,
    // the first rings at most.
    std::string ringable(std::string_view text, std::int64_t nowMicros);

private:
    std::optional<std::int64_t> rangAt_;
};

}  // namespace synclok
