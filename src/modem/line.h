// The serial line primitives: reading one line with a silence limit and an
// Esc escape, swallowing a reply nobody needs, sending one command line.
//
// They all poll: idle() fills the channel's receive buffer, these look at
// how many bytes are waiting, take them one at a time and look at the
// keyboard without waiting for it. None blocks. Every channel operation is
// one step of the error trap.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "modem/call.h"
#include "service/service.h"
#include "platform/byte_time.h"

namespace synclok {


// A line never holds more; the rest of a longer one is cut off, so noise
// without carriage returns cannot grow without bound.
inline constexpr std::size_t kMaxLineLength = 4096;

// How a read of one line ended. CarrierLost: the call's carrier went (the
// modem's no-carrier message, or its DCD line dropping) and nothing after
// it was read. TooLong: the line grew past the longest its service sends,
// and is damage: the read ends at once, and the call reads on. CallOver:
// the call reached the service's limit (the program's deadline, or the
// service dropping the carrier at it): the call is over, normally.
enum class LineEnd { CarriageReturn, Silence, Esc, CarrierLost, TooLong, CallOver };

// What bounds one read beyond its silence. longest: the most bytes before
// the carriage return; one more ends the read as TooLong (without it, a
// line is only cut at kMaxLineLength). untilMicros: the moment on the
// monotonic clock at which the read ends as CallOver, whatever comes.
struct LineLimits {
    std::optional<std::size_t> longest;
    std::optional<std::int64_t> untilMicros;
};

// What one read of a line brought. The reader changes no state of its
// caller's: what Esc or a completed line means to a call, the caller says.
struct ModemLine {
    // Up to and including its carriage return; what had arrived when the
    // silence ended it; empty after Esc and for a carriage return alone.
    std::string text;
    LineEnd ended = LineEnd::Silence;
    // When its first byte and its last byte before the carriage return
    // were read; both 0 for a line without bytes.
    ByteTime first;
    ByteTime last;
    // When its carriage return was read; 0 for a line not ended by one.
    ByteTime carriageReturn{};
    // Its mark was echoed to the service as it came.
    bool markEchoed = false;

    bool escaped() const { return ended == LineEnd::Esc; }
    bool completed() const { return ended == LineEnd::CarriageReturn; }
    bool silent() const { return ended == LineEnd::Silence; }
    bool carrierLost() const { return ended == LineEnd::CarrierLost; }
    bool tooLong() const { return ended == LineEnd::TooLong; }
    bool callOver() const { return ended == LineEnd::CallOver; }
};

// Collects one line up to its carriage return (line feeds dropped) with
// length seconds of allowed silence, or until Esc. With echoMarksOf, the
// on-time mark that ends one of that service's time lines goes back to it
// the moment it is taken, before anything else is done. With
// carrierGone, asked on every pass, the read ends as soon as it says so.
// With spareBytes, told the line so far before every wait, the port may
// let that many bytes gather before it looks again (see bytesBeforeMoment).
// limits: the line's longest and the read's deadline.
ModemLine readModemLine(Line l, int length, const Service* echoMarksOf = nullptr,
                        const std::function<bool()>& carrierGone = {},
                        const std::function<int(std::string_view)>& spareBytes = {}, const LineLimits& limits = {});
// How many more bytes can come on a line of the service, soFar being what
// it holds, before one whose moment matters: a mark, the carriage return
// behind a mark alone on its line, the carriage return that is the mark,
// or, for a service whose mark is alone on its line, the first byte of a
// line (a mark that starts its burst, and the look before it that bounds
// its arrival from below) behind a time line; behind such a mark, the
// carriage return that ends its burst. timeLineLength: the length of the
// service's time lines before their carriage return, the last one's on
// this call; 0 while none was read, when the service's shortest is taken.
// A line whose start cannot begin a time line holds no moment at all.
int bytesBeforeMoment(const Service& service, std::size_t timeLineLength, std::string_view soFar,
                      LineBefore before = LineBefore::TimeLine);
// readModemLine for a call in progress: Esc there also gives the call up,
// its redials and its unattended ending, whichever wait of the call it was;
// a service that measures the line delay gets its marks echoed. Once the
// carrier is up (CallState::carrierUp) its loss ends the read: the DCD line
// dropping, or with --carrier=text a line holding the settings' no-carrier
// message (whatever came before it on that line is not used either).
// echoOf: the command just sent, whose echo may gather in the device
// until its carriage return is due, and whose answer is read no longer
// than the waits table's limit for an answer. On a time-set call whose
// carrier is up, a line longer than the service's longest is damage at once
// (and so is the rest of it, up to its carriage return), and the call ends
// at the service's limit: CallOver, also for a carrier the service drops
// within kCallLimitSlackSeconds of that limit.
ModemLine readCallLine(Call c, int length, std::string_view echoOf = {});
// How many more bytes the echo of the line sent (without its carriage
// return) has to come, soFar being what came of it; 0 when soFar is not
// the start of that echo or is empty (the first byte ends a silence).
int bytesBeforeEchoEnds(std::string_view sent, std::string_view soFar);
// Prints a line the call received on its screen, its bells rung at most
// once a second.
void printReceived(Call c, std::string_view text, bool withLineEnd = true);
// Waits up to 15 s for the modem to start answering, gives it up to 2 s
// more, and discards everything received by then; returns what it threw
// away, for a caller that watches the modem's messages.
std::string flushModemInput(Line l);
// Sends the text and one carriage return.
void sendModemLine(Line l, std::string_view text);
// Sends the text as it is, without a line end. Each of these three is one
// step of the trap at site (the terminal names its own).
void sendModemRaw(Line l, std::string_view text, int site = kSiteLine);
// Bytes waiting on the channel (0 when the step failed and was passed).
std::size_t modemWaiting(Line l, int site = kSiteLine);
// Takes one byte; -1 when the step failed and was passed.
int modemTake(Line l, int site = kSiteLine);

}  // namespace synclok
