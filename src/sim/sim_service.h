// The two telephone services that the simulated modem can reach.
//
// A service is what sits at the far end of a connected call. It talks
// through a ServiceLine, which paces its bytes at the line speed and tells
// it when the line is free, and it is driven by world time: the modem calls
// run() at the service's nextEvent() and hands it every byte the program
// sends. Both services act only on the times they are given, never on a
// clock of their own, so a call replays identically on fake time.
//
// The time number, for every whole second S of its clock after it starts
// (mark M = S + onTimeOffsetMicros, world time):
//   '*'  arrives M + 1c      (its start bit leaves at M; c = kCharMicros)
//   CR   arrives M + 2c,  LF arrives M + 3c
//   the time line "MJD DOY HHMMSS UTC" naming S + 1, 20 characters,
//        arriving M + 4c ... M + 23c, its CR at M + 24c and LF at M + 25c
//   then any noise bytes of the second.
// So the on-time line after a time line marks the instant that the time
// line names, and a reader acting on that line's CR is 2c late.
//
// The information number greets, prompts for an identification, echoes
// it, signs on with a line holding "HELLO" and a "*" prompt, and then runs
// a small command dialogue (TIME, HELP, BYE) with echo.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/time_source.h"

namespace synclok {

// One character at 1200 bit/s, ten bits each (start, 7 data, parity, stop).
inline constexpr std::int64_t kCharMicros = 8333;

// One character of bitsPerCharacter bits (start, data, parity, stop) at
// baud bit/s, in whole microseconds: 8333 at 1200 bit/s and ten bits.
inline constexpr std::int64_t charMicros(int baud, int bitsPerCharacter) {
    return baud > 0 ? static_cast<std::int64_t>(bitsPerCharacter) * 1'000'000 / baud : kCharMicros;
}

// The time number's own lag of its on-time mark behind the second, as the
// real service's was measured; the simulator's command line starts there.
inline constexpr std::int64_t kRealServiceLagMicros = 1700;

// The time line for a UTC instant in whole seconds since the Unix epoch:
// "48422 166 153045 UTC" (no line end).
std::string timeLineFor(std::int64_t utcSeconds);

// Whether a UTC second (since the epoch) is the first of a month.
bool startsMonth(std::int64_t utcSeconds);

// The same with the year replaced (month, day and time kept; 29 February
// in a common year rolls over to 1 March).
std::string timeLineFor(std::int64_t utcSeconds, int year);

// Knobs of the time number. Read live unless noted.
struct TimeServiceKnobs {
    // No digits, no mark characters and the length of no time line: no
    // client can take it for the time. Read at start.
    std::vector<std::string> greeting = {"SIMULATED TELEPHONE TIME SERVICE - TIME CODE FOLLOWS"};
    std::int64_t onTimeOffsetMicros = 0;     // the real service's lag is 1700
    std::int64_t trueTimeOffsetMicros = 0;   // the service's clock minus world time; read at start
    int noisePerSecond = 0;                  // random bytes after each time line (at most 90)
    std::uint32_t noiseSeed = 1;             // read at start
    std::vector<int> badLines;               // time-line indices (0 = first) sent with "UTX"
    std::vector<int> wrongLines;             // time-line indices that name a time wrongBySeconds off
    std::int64_t wrongBySeconds = 3600;
    // A second is inserted after 23:59:59 at a month's end: the line names
    // 23:59:60, and every line after it names a second less than before.
    // The service cannot announce it.
    bool leapSecondAtMonthEnd = false;
    int ctrlZAfterLine = -1;                 // a byte 26 right after this time line
    bool silent = false;                     // connected, sends nothing
    bool leapSecondLine = false;             // the first time line has seconds "60"
    std::optional<int> yearOverride;         // time lines name this year
    std::vector<std::string> lineOverrides;  // literal time lines 0, 1, ... (no CR LF); "" keeps the real one
    std::vector<std::string> markOverrides;  // literal on-time lines after time lines 0, 1, ...; "" keeps "*"
    std::size_t hugeLineBytes = 0;           // before the first second: this many bytes without CR; read at start
    // Every time line with this column (0 = the first) a blank, as line
    // noise that hits the same place each second would leave it.
    std::optional<std::size_t> blankedColumn;
    // The sends of these seconds (0 = the first: its on-time line and time
    // line 0) never leave, as when the line drops them: the time line
    // before each goes without its mark, and the mark after each without
    // its line.
    std::vector<int> lostSeconds;
};

// Knobs of the information number.
struct InfoServiceKnobs {
    std::string greeting = "INFORMATION SERVICE";
    std::string prompt = "PLEASE TYPE YOUR NAME - PLS IDENTIFY";
    bool lowerCasePrompt = false;  // sends the prompt line in lower case
    bool omitHello = false;        // signs on with a complete line that lacks "HELLO"
    bool silent = false;           // connected, sends nothing
};

// An on-time mark among the bytes of one send: the byte at `index` marks
// the start of the service's second `second` (its start bit leaves then).
struct MarkAt {
    std::size_t index = 0;
    std::int64_t second = 0;
};

// A service's greeting as sent: each text on a line of its own, CR LF
// before each and after the last; nothing for no texts.
std::string greetingBytes(const std::vector<std::string>& texts);

// The modem's side of a call: where a service's bytes go.
class ServiceLine {
public:
    virtual ~ServiceLine() = default;
    // Queues bytes whose first start bit leaves no earlier than `earliest`
    // (later if the service is still sending); returns freeAt().
    std::int64_t send(std::string_view bytes, std::int64_t earliest) { return send(bytes, earliest, std::nullopt); }
    // The same, with one byte among them that is an on-time mark.
    virtual std::int64_t send(std::string_view bytes, std::int64_t earliest, std::optional<MarkAt> mark) = 0;
    // World time at which everything queued so far has arrived at the
    // program's end of the line.
    virtual std::int64_t freeAt() const = 0;
    // One character at the line's speed and framing.
    virtual std::int64_t charMicros() const = 0;
};

class SimService {
public:
    virtual ~SimService() = default;
    // The service starts talking at world time now.
    virtual void start(std::int64_t now) = 0;
    // A byte from the program reached the service at now (its stop bit in).
    virtual void receive(std::uint8_t byte, std::int64_t now) = 0;
    // Does what is due at or before now.
    virtual void run(std::int64_t now) = 0;
    // World time at which run() has something to do, if any.
    virtual std::optional<std::int64_t> nextEvent() const = 0;
    // World time at which the service hangs up, once it has decided to.
    std::optional<std::int64_t> hangUpAt() const { return hangUpAt_; }

protected:
    std::optional<std::int64_t> hangUpAt_;
};

// What a line that never ends sends in place of a service: one byte a
// second (a drip), or bytes back to back as fast as the line takes them (a
// flood); never a carriage return.
enum class EndlessLine { None, Drip, Flood };

class EndlessService : public SimService {
public:
    EndlessService(ServiceLine& line, EndlessLine kind) : line_(line), kind_(kind) {}
    void start(std::int64_t now) override;
    // It answers nothing, not even an end of transmission.
    void receive(std::uint8_t, std::int64_t) override {}
    void run(std::int64_t now) override;
    std::optional<std::int64_t> nextEvent() const override;

private:
    ServiceLine& line_;
    EndlessLine kind_;
    std::optional<std::int64_t> next_;
};

// The time number.
class TimeService : public SimService {
public:
    // A service that talks on line, reading the knobs live.
    TimeService(ServiceLine& line, const TimeServiceKnobs& knobs);
    // Sends the greeting (and any huge line); the first second follows.
    void start(std::int64_t now) override;
    // Only an end-of-transmission byte matters: it hangs up shortly after.
    void receive(std::uint8_t byte, std::int64_t now) override;
    // Sends the on-time line and time line of every second due.
    void run(std::int64_t now) override;
    // The mark of the next second, while the service is talking.
    std::optional<std::int64_t> nextEvent() const override;

private:
    std::int64_t markOf(std::int64_t second) const;
    std::string lineFor(int index, std::int64_t names, bool leapSecond) const;
    std::string markAfter(int index) const;
    std::string noise(int count);

    ServiceLine& line_;
    const TimeServiceKnobs& knobs_;
    bool started_ = false;
    std::int64_t clockOffset_ = 0;
    std::int64_t nextSecond_ = 0;
    int index_ = 0;
    std::uint32_t rng_ = 1;
    std::int64_t leapSecondsInserted_ = 0;
};

// The information number.
class InfoService : public SimService {
public:
    // A service that talks on line, reading the knobs live.
    InfoService(ServiceLine& line, const InfoServiceKnobs& knobs);
    // Sends the greeting and the identification prompt.
    void start(std::int64_t now) override;
    // Echoes and acts on the program's bytes.
    void receive(std::uint8_t byte, std::int64_t now) override;
    // Nothing is timed: the service only answers.
    void run(std::int64_t) override {}
    // Never: see run().
    std::optional<std::int64_t> nextEvent() const override { return std::nullopt; }
    // The identification line as received.
    const std::string& identification() const { return identification_; }

private:
    enum class Phase { Waiting, Identifying, Commands, Ended };
    void endOfLine(std::int64_t now);
    void answer(const std::string& command, std::int64_t now);
    void hangUp(std::int64_t now);
    void say(std::string_view text, std::int64_t now);

    ServiceLine& line_;
    const InfoServiceKnobs& knobs_;
    Phase phase_ = Phase::Waiting;
    std::string typed_;
    std::string identification_;
};

}  // namespace synclok
