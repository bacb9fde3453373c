// PTB's telephone time service (Braunschweig) as the simulated modem's
// fourth number: the European telephone time code.
//
// 8 data bits, no parity, one stop bit at 1200 bit/s (V.22). Once a second
// it sends 80 characters: 78 of code, the on-time marker ('*' the delay is
// assumed, '#' measured) the last of them, then CR LF. The second begins
// at the transition from the CR to the LF: the LF's start bit leaves the
// service at the second the line names, less the signal delay the line
// gives, so that the transition reaches the caller on the second over a
// line of that one-way delay. The line carries the legal time of Germany
// (MEZ, and MESZ from the last Sunday of March to the last Sunday of
// October, 01:00 UTC both; 'A' and 'B' after the hour that repeats), the
// next change, UTC to the minute, the MJD, DUT1, a leap second announced
// for the end of the month and then inserted or left out, and a message
// cut into 14-character pieces, one piece a line.
//
// The columns are those of PTB's published sample line "The European
// telephone time code": local date 0-9, time 11-18 (the hour's mark at
// 13), the local time's name 20-24, day of week 25, week 26-27, day of
// year 28-30, next change month, day and hour 31-36, UTC year, month, day,
// hour and minute 37-48, MJD 49-53, DUT1 sign and tenths 54-55, leap
// second direction and month 56-58 ("000" for none), delay in ms 59-61,
// text piece number 62, text 63-76, marker 77.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "sim/sim_service.h"

namespace synclok {

// The digits the simulated modem takes for PTB: the end of what was
// dialed, "0049531512038" from abroad or "0531512038" within Germany.
inline constexpr std::string_view kPtbNumber = "531512038";
// A laboratory that sends the same code (the lines of the simulated PTB)
// at a number no real service has and the program owns no row for: what a
// --dial to an unknown laboratory reaches.
inline constexpr std::string_view kOtherLaboratoryNumber = "99912345";

// A UTC second as the service names it: whole seconds since the epoch, or
// the inserted second 23:59:60 that follows `seconds` (23:59:59).
struct PtbSecond {
    std::int64_t seconds = 0;
    bool inserted = false;
};

// Fields of a line other than the time.
struct PtbFields {
    int dut1Tenths = 0;   // UT1 - UTC, in tenths of a second
    int leapSecond = 0;   // +1 or -1 announced for the end of leapMonth, else 0
    int leapMonth = 0;
    int delayMs = 50;     // the signal delay the line was sent early by
    char mark = '*';      // '*' assumed delay, '#' measured
    char sequence = ' ';  // the text piece's number
    std::string text;     // up to 14 characters, blanks after
};

// The line for a second, without CR LF.
std::string ptbLineFor(PtbSecond second, const PtbFields& fields);

// Knobs of the PTB number. Read live unless noted.
struct PtbServiceKnobs {
    // Sent 14 characters a line, piece after piece, over and over.
    std::string message = "PTB BRAUNSCHWEIG - GESETZLICHE ZEIT - SIMULATED TIME CODE";
    // The delay the service assumes and sends each line early by.
    std::int64_t assumedDelayMicros = 50'000;
    // When set, the delay the service has measured: the lines go that much
    // early, marked '#'.
    std::optional<std::int64_t> measuredDelayMicros;
    int dut1Tenths = 0;                     // -9 to 9
    // +1 or -1: a leap second announced for the end of the UTC month the
    // service starts in, then inserted or left out; read at start.
    int leapSecond = 0;
    std::int64_t trueTimeOffsetMicros = 0;  // the service's clock minus world time; read at start
    bool silent = false;                    // connected, sends nothing
};

class PtbService : public SimService {
public:
    // Where the LF that follows the CR is in a line as sent: its start bit
    // is the second's beginning.
    static constexpr std::size_t kBoundaryIndex = 79;

    // A service that talks on line, reading the knobs live.
    PtbService(ServiceLine& line, const PtbServiceKnobs& knobs);
    // The first line follows once the line is free.
    void start(std::int64_t now) override;
    // The service only sends.
    void receive(std::uint8_t, std::int64_t) override {}
    // Sends the line of every second due.
    void run(std::int64_t now) override;
    // When the next line's first byte is due to leave.
    std::optional<std::int64_t> nextEvent() const override;

private:
    // How a second of the service's clock is named: across a leap second
    // the names run one behind or one ahead of the clock.
    PtbSecond nameOf(std::int64_t second) const;
    std::int64_t advanceMicros() const;
    std::int64_t lineStartOf(std::int64_t second) const;

    ServiceLine& line_;
    const PtbServiceKnobs& knobs_;
    bool started_ = false;
    std::int64_t clockOffset_ = 0;
    std::int64_t nextSecond_ = 0;
    // The end of the month a leap second is announced for, while one is.
    std::optional<std::int64_t> leapAt_;
    int leap_ = 0;
    std::size_t piece_ = 0;
};

}  // namespace synclok
