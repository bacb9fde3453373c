// ByteTime in a failure message: both readings, in microseconds.
#pragma once

#include <ostream>

#include "platform/byte_time.h"

namespace synclok {

inline void PrintTo(const ByteTime& t, std::ostream* os) {
    *os << "{system " << t.systemMicros << " us, monotonic " << t.monotonicMicros << " us, quiet since "
        << t.quietMonotonicMicros << " us}";
}

}  // namespace synclok
