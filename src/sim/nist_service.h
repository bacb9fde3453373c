// The NIST telephone time service (ACTS) as the simulated modem's third
// number.
//
// 8 data bits, no parity, one stop bit, answering at 1200 to 9600 bit/s.
// After a greeting it sends, once a second, the line
//   JJJJJ YR-MO-DA HH:MM:SS TT L DUT1 msADV UTC(NIST) OTM
// e.g. "60324 24-01-15 12:34:56 00 0 -.1 045.0 UTC(NIST) *", then CR LF.
// The line names the second at which its own on-time mark (OTM, the last
// character) is due; the mark's start bit leaves msADV milliseconds before
// that second, so that it arrives on the second over a line whose one-way
// delay is msADV. Until the delay is measured msADV is 45.0 and the mark
// is '*'. A caller that echoes each mark at once lets the service measure
// the round trip (from the mark's start bit leaving to the echo's stop bit
// in): once it has a few, msADV is half the median of the last few and the
// mark becomes '#'.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "sim/sim_service.h"

namespace synclok {

// The digits the simulated modem takes for the NIST service: the end of
// what was dialed, "13034944774" after ATDT from within the country.
inline constexpr std::string_view kNistNumber = "13034944774";

// How long the real service keeps a call, as its help text says.
inline constexpr std::int64_t kNistCallLimitMicros = 40'000'000;

// Fields of a NIST line other than the time.
struct NistFields {
    int daylightCode = 0;    // TT: 00 standard time, 50 daylight time, counting down in a month of change
    int leapWarning = 0;     // L: 0 none, 1 a positive leap second at month end, 2 a negative one
    int dut1Tenths = 0;      // DUT1 = UT1 - UTC, in tenths of a second
    std::int64_t advanceMicros = 45'000;  // msADV
    char mark = '*';         // OTM: '*' or, once calibrated, '#'
};

// The line for a UTC second (whole seconds since the epoch), without CR LF.
std::string nistLineFor(std::int64_t utcSeconds, const NistFields& fields);

// Knobs of the NIST number. Read live unless noted.
struct NistServiceKnobs {
    std::vector<std::string> greeting = {"SIMULATED NIST TELEPHONE TIME SERVICE",
                                         "ECHO EACH ON-TIME MARK TO HAVE THE LINE DELAY MEASURED"};  // read at start
    bool noCalibration = false;             // echoes are ignored: always '*' and the default advance
    std::int64_t defaultAdvanceMicros = 45'000;  // the '*' lines' advance (msADV); read at start
    int ignoredEchoes = 0;                  // the first this many echoes are ignored: a late '#'
    bool measuredFromStart = false;         // every mark '#', whether measured or not
    // L of every line until the leap second; with 1, a month's last minute
    // has the line 23:59:60, which carries L 0 already, as the service's
    // published description has it, and so does every line after it.
    int leapWarning = 0;
    // With leapWarning 1: the second is inserted all the same, but no line
    // announces it (L 0 throughout).
    bool leapUnannounced = false;
    int dut1Tenths = 0;                     // DUT1 of every line, -9 to 9
    int daylightCode = 0;                   // TT of every line
    std::int64_t trueTimeOffsetMicros = 0;  // the service's clock minus world time; read at start
    bool silent = false;                    // connected, sends nothing
    // How long the service keeps a call, from its answer (when it starts
    // talking): its help text gives 40 s unless the caller sends '%'.
    // None: it keeps the call for ever.
    std::optional<std::int64_t> callLimitMicros = kNistCallLimitMicros;
};

class NistService : public SimService {
public:
    // The advance until the delay is measured.
    static constexpr std::int64_t kDefaultAdvanceMicros = 45'000;
    // Echoes measured before the service trusts the delay, and how many of
    // the latest ones the median is taken over.
    static constexpr std::size_t kEchoesToCalibrate = 3;
    static constexpr std::size_t kEchoWindow = 5;

    // A service that talks on line, reading the knobs live.
    NistService(ServiceLine& line, const NistServiceKnobs& knobs);
    // Sends the greeting; the first line follows once the line is free.
    void start(std::int64_t now) override;
    // An echo of the last mark is a round trip measured.
    void receive(std::uint8_t byte, std::int64_t now) override;
    // Sends the line of every second due.
    void run(std::int64_t now) override;
    // When the next line's first byte is due to leave.
    std::optional<std::int64_t> nextEvent() const override;

    // The advance that the next line is sent with.
    std::int64_t advanceMicros() const { return advance_; }
    // The round trip has been measured: marks are '#'.
    bool calibrated() const { return calibrated_; }
    // Round trips measured so far, oldest first (the last kEchoWindow).
    const std::deque<std::int64_t>& roundTrips() const { return roundTrips_; }

private:
    // When second's mark starts leaving, at the present advance.
    std::int64_t markOf(std::int64_t second) const;
    // When second's line starts leaving.
    std::int64_t lineStartOf(std::int64_t second) const;

    ServiceLine& line_;
    const NistServiceKnobs& knobs_;
    bool started_ = false;
    std::int64_t clockOffset_ = 0;
    std::int64_t nextSecond_ = 0;
    std::int64_t advance_ = kDefaultAdvanceMicros;
    bool calibrated_ = false;
    std::optional<std::int64_t> unechoedMarkAt_;  // the last mark's start bit, until echoed
    std::deque<std::int64_t> roundTrips_;
    std::size_t echoes_ = 0;
    int ignored_ = 0;
    std::int64_t leapSecondsInserted_ = 0;
};

}  // namespace synclok
