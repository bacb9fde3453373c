// The state of a call to the service, from the command line's letters to
// the end of the call: what the next dial is for and how many tries are
// left. The main screen sets it up, the dialing and the dialogue use it,
// and Esc during a call gives up its redials and its unattended ending.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/byte_time.h"
#include "shell/bell_limit.h"

namespace synclok {

// The line before the one being read. A mark alone on its line marks a
// second only right behind a time line, and the line behind such a mark
// is the rest of its burst, whose last bytes put back a mark read late.
enum class LineBefore {
    TimeLine,  // a time line, or a line the reader does not know
    MarkLine,  // a mark alone on its line
    Other,
};

struct CallState {
    // A, on the command line: dial the time number at once, end the run
    // after the time set, and never wait for a key.
    bool automaticMode = false;
    // Tries still to come after this one (R on the command line: ten; a
    // list of --dial commands without R: one for each after the first).
    std::int16_t redialsLeft = 0;
    // The tries to come that the call's first dial had: the dial in
    // progress is try number redialsGiven - redialsLeft, counted from 0.
    std::int16_t redialsGiven = 0;
    // The call is for the time signal, not the information service.
    bool timeSetMode = false;
    std::string numberToDial;
    // --carrier=text: the connect message has been seen since the channel
    // was last closed.
    bool carrierSeen = false;
    // The carrier came up on this call and has not been lost since: from
    // then on its loss ends the call.
    bool carrierUp = false;
    // When this call's carrier came up, on the monotonic clock: a time-set
    // call ends at its service's limit from then. None before it came.
    std::optional<std::int64_t> carrierUpMicros;
    // The last line read grew too long: what comes up to its carriage
    // return is the rest of that damaged line.
    bool restOfDamagedLine = false;
    // How far the call in progress came: dialed by dialService, and its
    // carrier up at least once (the manual terminal dials neither). What
    // a vanished device's notice says.
    bool dialed = false;
    bool reachedService = false;
    // The notice the call in progress already failed with, while it hangs
    // up: a device that goes then does not make the call fail twice.
    std::string failedWith;
    // The bit rate the modem's connect message named for this call; 0 when
    // it named none.
    int connectSpeed = 0;
    // Formed by every openModem; the error trap reopens the channel with it.
    std::string deviceString;
    // Of the time standard in force when the call was dialled: the time set
    // turns the service's UTC hour into local time with it.
    std::int16_t utcHourOffset = 0;

    // The framing window's start: a line that could not be timed sends the
    // framing back to read on within the same window.
    std::int32_t framingStart = 0;
    // The line the framing accepted, for the time set, and the computer's
    // time of day (hh:mm:ss) when it did.
    std::string timeSignalLine;
    std::string lineAcceptedAt;
    // When the accepted line's last byte before its carriage return was
    // read: the mark, for a service whose mark ends its time line; for one
    // whose mark is the boundary after that carriage return, when the
    // carriage return was read.
    ByteTime timeLineLastByte;
    // The length of the call's last time line before its carriage return;
    // 0 until one was read on this call. The bytes between the moments
    // that matter are not needed one by one once it is known.
    std::size_t timeLineLength = 0;
    // What the line read last on this call was, as far as the reader knows.
    LineBefore lastLine = LineBefore::TimeLine;
    // A service that measures the line delay: the window, opened at the
    // call's first time line, within which the set waits for a measured
    // mark before it takes the default advance.
    std::optional<std::int32_t> calibrationStart;
    // The modem's own answer to the dial in progress, as the cause the run
    // names ("line busy"); empty while it gave none.
    std::string modemAnswer;
    // --if-unsynchronized found the clock kept by another source: the run
    // ended before any call, having done what was asked.
    bool notNeeded = false;

    // The bells in the lines the call's screen shows.
    BellLimit receivedBells;
    // Marks of this call echoed to a service that measures the line: until
    // one was, a mark it calls measured cannot have been.
    int marksEchoed = 0;
    // The dial command of the call in progress, as sent: the number it
    // reaches says whose legal time the call's lines are judged by.
    std::string dialledCommand;
    // Why the marks this call brought could not be used ("marks read
    // late"), for a call that ends without one; empty while none was refused.
    std::string unusableMarks;

    void armRedials(std::int16_t redials) { redialsLeft = redialsGiven = redials; }
    int tryIndex() const { return redialsGiven - redialsLeft; }
    // A redial of the call's first dial is under way: the main screen is
    // passed over for the next.
    bool redialing() const { return redialsLeft > 0 && redialsLeft < redialsGiven; }

    // The user stopped the call: no redial follows, and an unattended run
    // goes back to the main screen and waits there like an attended one.
    void giveUp() {
        redialsLeft = 0;
        automaticMode = false;
    }
};

}  // namespace synclok
