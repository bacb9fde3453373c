// A computer clock that can be read and never set.
//
// A run that only measures (--query, a feed to a daemon) is built on this
// in place of the system clock, so that no fault on the way can step the
// machine's clock: every set is refused as an unprivileged one would be.
#pragma once

#include <cerrno>

#include "platform/time_source.h"

namespace synclok {

class ReadOnlyClock final : public UtcClock {
public:
    explicit ReadOnlyClock(const UtcClock& source) : source_(source) {}
    std::int64_t nowMicros() const override { return source_.nowMicros(); }
    int setMicros(std::int64_t) override { return EPERM; }

private:
    const UtcClock& source_;
};

}  // namespace synclok
