// The built-in modem: a Hayes command interpreter behind the SerialPort
// interface, with a telephone line to the simulated services.
//
// Everything happens on world time. Bytes the program writes reach the
// modem at the moment of the write; bytes the modem sends leave one after
// another at the port's speed (one character time apart, from the port's
// framing, or the service's where the port cannot tell it) and a byte
// counts as arrived when its stop bit is in, one character time after its
// start bit left. pump() runs every event that is due and moves every byte
// that has arrived into the bounded receive buffer; nextEvent() names the
// next moment anything happens, so a fake-time loop can jump straight to it.
// The other operations also run what is due before they act, so carrier
// and device failures take effect at their exact moment.
//
// Command mode collects a line up to CR, echoing each byte as it comes
// (E1), and acts on "AT..." lines: E, Q, V, X, Z, &C, &D, &F, &V, S
// registers, I0..I4 and the other settings letters answer (OK), anything
// else ERROR; D dials, A answers, H hangs up, O returns to a call left
// with "+++". Results are "\r\nOK\r\n" style words (V1) or a digit and CR
// (V0), none with Q1. A dial rings for faults.ringDelay and then connects
// (carrier rises as "\r\nCONNECT 1200\r\n" starts, the speed the port's),
// or reports BUSY (or faults.dialAnswer's result: NO ANSWER, NO DIALTONE,
// DELAYED, BLACKLISTED, ERROR, NO CARRIER); an unknown number, or
// faults.neverConnects, ends in NO CARRIER after faults.noAnswerDelay. Any byte written while dialing
// abandons the dial. A service that does not answer at the port's speed
// leaves the line silent and the modem gives up with NO CARRIER after
// kUnansweredMicros. Online, bytes go to the service, which starts talking
// faults.serviceStartDelay after connect; both ways they take
// faults.lineDelay, plus or minus a seeded faults.jitter drawn per burst,
// and never overtake each other. Closing the port is the DTR drop: it hangs
// up without a result; echo and the other settings are kept.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/port_core.h"
#include "platform/serial_port.h"
#include "platform/time_source.h"
#include "sim/service_registry.h"
#include "sim/sim_service.h"

namespace synclok {

// An on-time mark as it reached the program's side of the line.
struct ArrivedMark {
    std::uint8_t byte = 0;
    std::int64_t second = 0;     // the service's second it marks
    std::int64_t sentAt = 0;     // world time its start bit left the service
    std::int64_t arrivedAt = 0;  // world time its stop bit reached the port
};

// --- A hook on what a service sends, for fault tests and the fuzzer ------
// One send of the service's as the line is handed it: the bytes, the
// earliest moment their first start bit may leave, and the on-time mark
// among them. A mutator, when one is set, sees every send (greetings too)
// before it is queued and returns what the line queues in its place, in
// order: nothing loses the send, several split it, delay it or add to it.
// The line paces and delays what it returns as it would the service's own
// bytes; a mark keeps the second it is given, so whoever watches onMark
// still knows which true second a moved mark stood for. Unset (the
// product's case) a send goes straight to the line.
struct ServiceSend {
    std::string bytes;
    std::int64_t earliest = 0;
    std::optional<MarkAt> mark;
};
using SendMutator = std::function<std::vector<ServiceSend>(ServiceSend)>;
// ---------------------------------------------------------------------------

class SimModem : public SerialPort {
public:
    // A call whose service does not answer at the port's speed: how long
    // the modem listens to silence before it gives up.
    static constexpr std::int64_t kUnansweredMicros = 5 * kMicros;

    // The final results a dial can end in other than CONNECT.
    enum class DialAnswer { Busy, NoAnswer, NoDialtone, Delayed, Blacklisted, Error, NoCarrier };

    // Knobs for faults and timing, settable before or during a run. The
    // modem reads them when they matter: the echo faults for each byte, the
    // dial faults when a dial starts, the after-times live against the
    // moment of connect or open.
    struct Faults : SimServiceKnobs {
        bool silent = false;         // no echo, no result, no action
        bool noEcho = false;         // commands not echoed; results still sent
        bool noDialEcho = false;     // a dial line is neither echoed nor acted on
        bool neverConnects = false;  // every dial rings, then NO CARRIER
        bool busy = false;           // every dial ends in BUSY
        // Every dial ends in this final result after ringDelay (ERROR at
        // once), unless busy says BUSY.
        std::optional<DialAnswer> dialAnswer;
        std::optional<std::int64_t> carrierLostAfter;  // micros after connect: NO CARRIER
        // Micros after open: the device vanishes. The port breaks (57) and
        // later opens fail with 68 until this is cleared again.
        std::optional<std::int64_t> deviceGoneAfter;
        int openFails = 0;  // errno that open() raises, 0 for none
        std::int64_t ringDelay = 8 * kMicros;
        std::int64_t noAnswerDelay = 45 * kMicros;
        std::int64_t serviceStartDelay = 3 * kMicros;
        // Each way while connected: a burst of bytes takes lineDelay plus
        // or minus up to jitter (uniform, from jitterSeed, which is read
        // when the first delay is drawn).
        std::int64_t lineDelay = 0;
        std::int64_t jitter = 0;
        std::uint32_t jitterSeed = 1;
        // The services' own knobs (time, info, nist, ptb) come from SimServiceKnobs.
    };

    // A modem in command mode, echo on, port closed, on the given time.
    explicit SimModem(const WorldTime& world);
    SimModem(const SimModem&) = delete;
    SimModem& operator=(const SimModem&) = delete;
    ~SimModem() override;

    // Opens the port (DTR up) at the speed and framing of params; raises
    // 68 or another device error for faults.openFails or a vanished device.
    // Opening an open port keeps the call and the buffered bytes.
    void open(const std::string& device, const LineParameters& params) override;
    // The port now runs at baud; bitsPerCharacter when the port can tell
    // its framing, else the framing of the service reached is used (ten
    // bits before a call). Takes effect for bytes queued from now on.
    void setPortLine(int baud, std::optional<int> bitsPerCharacter);
    // The port's speed as it stands.
    int portSpeed() const { return speed_; }
    // One character on the line as it stands.
    std::int64_t charMicros() const { return line_.charMicros(); }
    // Called as each on-time mark reaches the port, in order.
    void onMark(std::function<void(const ArrivedMark&)> observer) { line_.onMark(std::move(observer)); }
    // Every send of the services from now on goes through mutator (see
    // ServiceSend); an empty one restores the plain line.
    void mutateServiceSends(SendMutator mutator) { line_.mutateSends(std::move(mutator)); }
    // Drops DTR: hangs up any call; the modem stays in command mode.
    void close() override;
    // Between a successful open and close, even once the device is gone.
    bool isOpen() const override { return core_.isOpen(); }

    // Bytes buffered; raises 52 when closed, 57 once the device is gone
    // and the buffer is empty.
    std::size_t waiting() override;
    // Takes the next buffered byte; raises like waiting(), 62 when empty.
    std::uint8_t readByte() override;
    // The world time at which that byte went into the receive buffer.
    ByteTime lastByteTime() const override { return core_.lastByteTime(); }
    // Hands the bytes to the modem; raises 52 when closed, 57 when gone.
    void write(std::string_view bytes) override;
    // Simulated DCD; false when closed, raises 57 when gone.
    bool carrier() override;

    // Runs what is due and moves the arrived bytes into the buffer.
    void pump() override;
    // The world time of the next byte arrival or scheduled event.
    std::optional<std::int64_t> nextEvent() const override;

    // The seven-digit numbers that reach the time and information services:
    // the program's own, handed over by whoever wires the two together.
    // Until then only the fixed numbers of the registry (NIST's, PTB's) answer.
    void setServices(std::string timeNumber, std::string infoNumber);
    // The services a dial can reach.
    const SimServiceRegistry& registry() const { return registry_; }

    // Every byte the program wrote, in order, over all opens.
    const std::string& sent() const { return sent_; }
    // Forgets the bytes written so far.
    void clearSent() { sent_.clear(); }
    // Successful opens, and closes of an open port.
    int opens() const { return opens_; }
    int closes() const { return closes_; }
    // The path and line parameters of the last open.
    const std::string& devicePath() const { return core_.path(); }
    const LineParameters& lineParameters() const { return params_; }
    // The digits of the last dial command.
    const std::string& dialled() const { return dialled_; }
    // Received bytes dropped because the buffer was full.
    std::size_t overruns() const { return core_.overruns(); }
    // The service of the call in progress, or null.
    const SimService* service() const { return service_.get(); }

    Faults faults;

private:
    // Online: a call, data passes. Escaped: the call goes on while the
    // modem takes commands after "+++".
    enum class Mode { Command, Dialing, Online, Escaped };
    enum class Outcome { Connect, Answer };
    enum class Result { Ok, Connect, NoCarrier, Error, Busy, NoDialtone, NoAnswer, Delayed, Blacklisted };
    enum class Event {
        DeviceGone, CarrierLoss, ServiceHangUp, Unanswered, DialOutcome, Escape, Uplink, ServiceStart, ServiceRun
    };

    // The modem's transmit side toward the program: one byte after another
    // at the port's speed, the service's delayed by the telephone line. A
    // service sends through the ServiceLine face; its bytes are marked so a
    // hang-up can cut them off mid-stream.
    class Line : public ServiceLine {
    public:
        using ServiceLine::send;
        // Queues a service's bytes; they leave the service one after
        // another and reach the modem `delay` later.
        std::int64_t send(std::string_view bytes, std::int64_t earliest, std::optional<MarkAt> mark) override;
        // When everything queued has arrived (and the service sent all).
        std::int64_t freeAt() const override {
            return lastArrival_ ? std::max(serviceFreeAt_, *lastArrival_) : serviceFreeAt_;
        }
        std::int64_t charMicros() const override { return char_; }
        void setCharMicros(std::int64_t micros) { char_ = micros; }
        // What each burst of the service's bytes takes on the telephone line.
        void delayBy(std::function<std::int64_t()> draw) { delay_ = std::move(draw); }
        // Muted, the service's bytes are lost (the modem is not listening).
        void mute(bool on) { muted_ = on; }
        // Called for every mark taken, as it is taken.
        void onMark(std::function<void(const ArrivedMark&)> observer) { markObserver_ = std::move(observer); }
        // Every service send goes through this first, when set.
        void mutateSends(SendMutator mutator) { mutator_ = std::move(mutator); }
        // Queues the modem's own bytes.
        void sendOwn(std::string_view bytes, std::int64_t earliest);
        // Arrival of the next byte not yet taken.
        std::optional<std::int64_t> nextArrival() const;
        // Takes every byte that has arrived by now, in order.
        std::string takeArrived(std::int64_t now);
        // Drops the service's bytes that would arrive after `at`.
        void cutService(std::int64_t at);
        // Drops everything queued; the line is free from `at`.
        void clear(std::int64_t at);

    private:
        struct Chunk {
            std::string bytes;
            std::int64_t firstArrival;
            std::int64_t spacing;
            bool fromService;
            std::size_t next = 0;
            std::optional<std::size_t> markIndex;
            std::int64_t markSecond = 0;
            std::int64_t markSentAt = 0;
            std::int64_t lastArrival() const {
                return firstArrival + static_cast<std::int64_t>(bytes.size() - 1) * spacing;
            }
        };
        void queue(std::string_view bytes, std::int64_t earliest, bool fromService, std::optional<MarkAt> mark);
        std::deque<Chunk> chunks_;
        std::int64_t char_ = kCharMicros;
        std::int64_t serviceFreeAt_ = 0;
        std::optional<std::int64_t> lastArrival_;
        bool muted_ = false;
        std::function<std::int64_t()> delay_;
        std::function<void(const ArrivedMark&)> markObserver_;
        SendMutator mutator_;
    };

    // One byte of the program's on its way to the service.
    struct UplinkByte {
        std::uint8_t byte;
        std::int64_t arrives;
    };

    std::int64_t now() const { return world_.nowMicros(); }
    void runDue(std::int64_t now);
    std::optional<std::pair<std::int64_t, Event>> nextInternal() const;
    void handle(Event event, std::int64_t at);
    void deliver(std::int64_t at);

    bool connected() const { return mode_ == Mode::Online || mode_ == Mode::Escaped; }
    void feed(std::uint8_t byte, std::int64_t at);
    void uplink(std::uint8_t byte, std::int64_t at);
    void watchEscape(std::uint8_t byte, std::int64_t at);
    void commandByte(std::uint8_t byte, std::int64_t at);
    void execute(const std::string& raw, std::int64_t at);
    std::string settingsListing() const;
    void information(const std::string& text, std::int64_t at);
    void dial(const std::string& dialString, std::int64_t at);
    static Result answerResult(DialAnswer answer);
    void offHookWaiting(std::int64_t until);
    void connect(std::int64_t at);
    void endCall(std::int64_t at, bool report);
    void result(Result which, std::int64_t at);
    void resetSettings();
    int reg(int number) const;
    std::int64_t drawDelay();
    void updateCharTime();

    const WorldTime& world_;
    Line line_;

    // The port itself: open state, receive buffer, the break, the errors.
    PortCore core_;
    bool gone_ = false;
    LineParameters params_;
    int speed_ = 1200;
    std::optional<int> portBits_ = 10;
    std::int64_t openedAt_ = 0;
    std::int64_t lastRun_ = 0;

    Mode mode_ = Mode::Command;
    bool echo_ = true;
    bool quiet_ = false;
    bool verbose_ = true;
    int resultLevel_ = 4;  // X
    int carrierMode_ = 1;  // &C
    int dtrMode_ = 2;      // &D
    std::map<int, int> registers_;
    std::string typed_;  // the command line as typed, since the last CR

    // "+++" online: escape characters in a row, when the last data byte
    // came, and when the escape takes effect.
    int escapeCount_ = 0;
    std::int64_t lastDataAt_ = 0;
    std::optional<std::int64_t> escapeAt_;

    // The program's bytes toward the service.
    std::deque<UplinkByte> uplink_;
    std::optional<std::int64_t> uplinkStart_;  // start bit of the last one leaving the port
    std::int64_t uplinkArrives_ = 0;
    std::int64_t uplinkDelay_ = 0;

    std::optional<std::uint32_t> rng_;  // the jitter's generator, seeded at first use

    Outcome outcome_ = Outcome::Answer;
    Result answer_ = Result::NoCarrier;  // the dial's end when it is no connect
    const SimServiceRow* reached_ = nullptr;  // the registry's row of the service dialed
    std::int64_t outcomeAt_ = 0;
    std::int64_t connectedAt_ = 0;
    std::optional<std::int64_t> serviceStartAt_;
    std::optional<std::int64_t> unansweredUntil_;
    std::unique_ptr<SimService> service_;

    SimServiceRegistry registry_;
    std::string dialled_;
    std::string sent_;
    int opens_ = 0;
    int closes_ = 0;
};

// The built-in line as the program's own --simulate has it: a delay of
// lineDelayMicros each way, plus or minus jitterMicros on each burst, and
// services on it as the real ones are: the time number lags its marks as
// the real service was measured to, and the PTB number assumes the delay
// of this line. The real service's assumption is a typical line's delay;
// on the one line the built-in world has, the typical line is that one,
// so its '*' lines bring the boundary onto the second as the real ones do
// over a typical line, and a delay the user enters still corrects it.
void setBuiltInLine(SimModem::Faults& faults, std::int64_t lineDelayMicros, std::int64_t jitterMicros);

}  // namespace synclok
