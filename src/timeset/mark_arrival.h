// When the on-time mark really came in, from the stamps of its whole burst.
//
// A byte's read stamp says only that the byte was in by then: a process
// that was not scheduled, a UART that hands its FIFO over at a trigger
// level or after a time-out, or a USB adapter that holds a partial packet
// make the read late, and the stamp alone cannot tell. The bytes the
// service sends back to back with the mark can. They cannot reach the port
// closer together than one character time c, so byte k+j, read at s(k+j),
// says the mark was in by s(k+j) - j*c: the mark's arrival is the tightest
// of these bounds over the burst. From below, a byte came in after the last
// look at the device that came back without it (q), and after the bytes
// before it in the burst by their character times: arrival(k) > q(k-i) +
// i*c. Bytes after the mark bound it from below too, taken as exactly j
// character times behind it, which they are where nothing between the
// service and the port holds them back: q(k+j) - j*c.
//
// Two flags come of it. Late: the mark's own read was more than a
// millisecond behind its bound, and the bound is used instead. Unbounded:
// the bounds are further apart than a character time and a millisecond, so
// the read may have been late by more than a millisecond and nothing in
// the burst says by how much. A character time of the gap is no sign of
// lateness when the bounding read was prompt: a reader that waits on the
// line last saw it empty right after the byte before, one character time
// before the next one can be in. The read counts as prompt when the look
// before it was at most a character time and a millisecond ahead, or when
// a read apart from it gives the same bound within a millisecond, the
// bytes spaced at the port's or the line's character time; otherwise only
// a millisecond is allowed. A pause the reads show between the mark and a
// byte behind it stops the bytes from there on bounding the mark from below.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace synclok {

// One byte of a burst, on the monotonic clock.
struct BurstByte {
    std::int64_t readMicros = 0;   // when it was read
    std::int64_t quietMicros = 0;  // the last look before that found the device without it; 0 none
};

struct MarkArrival {
    std::int64_t arrivalMicros = 0;   // the tightest upper bound: when the mark was in
    std::int64_t earliestMicros = 0;  // the tightest lower bound (0: none)
    bool late = false;       // the mark's read was more than kLateMicros after arrivalMicros
    bool unbounded = false;  // the bounds are further apart than the slack allows (see above)
    // How far apart the bounds are: the arrival is known to within this.
    std::int64_t uncertaintyMicros() const { return arrivalMicros - earliestMicros; }
};

// How late a read may be before it counts, and how much more than one
// character time the bounds may be apart.
inline constexpr std::int64_t kLateMicros = 1'000;

// The arrival of burst[mark], the bytes of burst sent back to back in that
// order, one character every charMicros at the port; lineCharMicros is the
// character time on the line behind it (0: the same), at which a modem
// that passes bytes on as they come hands them over. burst must hold mark.
MarkArrival markArrival(std::span<const BurstByte> burst, std::size_t mark, std::int64_t charMicros,
                        std::int64_t lineCharMicros = 0);

}  // namespace synclok
