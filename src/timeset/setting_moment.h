// How far into the service's time the on-time mark is when the program
// reads it, so that the clock can be set to the true time at the set
// instead of to the whole second the mark stands for.
//
// The service sends its mark a little after the second it marks (its
// published lag); the modem and the telephone line carry it for a while
// that no client can see from its own end (the line delay the user enters);
// and a character is only in once its last bit is, one character time at
// the line's rate after its start bit. Once the mark's byte has been read,
// the rest is measured: the monotonic time from that read to the set.
#pragma once

#include <cstdint>

#include "platform/serial_port.h"

namespace synclok {

struct MarkDelays {
    std::int64_t serviceLagMicros = 0;
    std::int64_t lineDelayMicros = 0;
    int bitsPerSecond = 1200;
    int bitsPerCharacter = 10;
};

// Start bit, data bits, parity bit if any, stop bits: 10 at 7E1, 11 at 8E1.
int bitsPerCharacter(const LineParameters& params);

// The delays of a mark read on a line asked for with params, at the speed
// the modem's connect message named (0: none, the port's own speed), from
// a service whose mark lags its second by serviceLagMicros.
MarkDelays markDelays(const LineParameters& params, int connectSpeed, std::int64_t lineDelayMicros,
                      std::int64_t serviceLagMicros);

// Microseconds of service time past the marked second at the moment the
// mark's byte was read.
std::int64_t markReadAfterSecond(const MarkDelays& d);

}  // namespace synclok
