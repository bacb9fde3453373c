// The built-in modem: a Hayes command interpreter behind the SerialPort
// interface, with a telephone line to the two simulated services.
//
// Everything happens on world time. Bytes the program writes reach the
// modem at the moment of the write; bytes the modem sends leave one after
// another at 1200 bit/s (kCharMicros a character) and a byte counts as
// arrived when its stop bit is in, one character time after its start bit
// left. pump() runs every event that is due and moves every byte that has
// arrived into the bounded receive buffer; nextEvent() names the next
// moment anything happens, so a fake-time loop can jump straight to it.
// The other operations also run what is due before they act, so carrier
// and device failures take effect at their exact moment.
//
// Command mode collects a line up to CR, echoing each byte as it comes
// (E1), and acts on "AT..." lines: E, Q, V, Z, S registers and the other
// settings letters answer OK, anything else ERROR; D dials. Results are
// "\r\nOK\r\n" style words (V1) or a digit and CR (V0), none with Q1. A
// dial rings for faults.ringDelay and then connects (carrier rises as
// "\r\nCONNECT 1200\r\n" starts), or reports BUSY; an unknown number, or
// faults.neverConnects, ends in NO CARRIER after faults.noAnswerDelay. Any
// byte written while dialing abandons the dial. Online, bytes go to the
// service, which starts talking faults.serviceStartDelay after connect.
// Closing the port is the DTR drop: it hangs up without a result; echo and
// the other settings are kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/port_core.h"
#include "platform/serial_port.h"
#include "platform/time_source.h"
#include "sim/sim_service.h"

namespace synclok {

class SimModem : public SerialPort {
public:
    // Knobs for faults and timing, settable before or during a run. The
    // modem reads them when they matter: the echo faults for each byte, the
    // dial faults when a dial starts, the after-times live against the
    // moment of connect or open.
    struct Faults {
        bool silent = false;         // no echo, no result, no action
        bool noEcho = false;         // commands not echoed; results still sent
        bool noDialEcho = false;     // a dial line is neither echoed nor acted on
        bool neverConnects = false;  // every dial rings, then NO CARRIER
        bool busy = false;           // every dial ends in BUSY
        std::optional<std::int64_t> carrierLostAfter;  // micros after connect: NO CARRIER
        // Micros after open: the device vanishes. The port breaks (57) and
        // later opens fail with 68 until this is cleared again.
        std::optional<std::int64_t> deviceGoneAfter;
        int openFails = 0;  // errno that open() raises, 0 for none
        std::int64_t ringDelay = 8 * kMicros;
        std::int64_t noAnswerDelay = 45 * kMicros;
        std::int64_t serviceStartDelay = 3 * kMicros;
        TimeServiceKnobs time;
        InfoServiceKnobs info;
    };

    // A modem in command mode, echo on, port closed, on the given time.
    explicit SimModem(const WorldTime& world);
    SimModem(const SimModem&) = delete;
    SimModem& operator=(const SimModem&) = delete;
    ~SimModem() override;

    // Opens the port (DTR up); raises 68 or another device error for
    // faults.openFails or a vanished device. Opening an open port keeps
    // the call and the buffered bytes.
    void open(const std::string& device, const LineParameters& params) override;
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
    // Until then no number answers.
    void setServices(std::string timeNumber, std::string infoNumber);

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
    // Command echo (E1) as it stands now.
    bool echoOn() const { return echo_; }
    // Received bytes dropped because the buffer was full.
    std::size_t overruns() const { return core_.overruns(); }
    // The service of the call in progress, or null.
    const SimService* service() const { return service_.get(); }

    Faults faults;

private:
    enum class Mode { Command, Dialing, Online };
    enum class Outcome { Connect, Busy, NoCarrier };
    enum class Reached { None, Time, Info };
    enum class Result { Ok, Connect, NoCarrier, Error, Busy };
    enum class Event { DeviceGone, CarrierLoss, ServiceHangUp, DialOutcome, ServiceStart, ServiceRun };

    // The modem's transmit side: one byte after another at line speed. A
    // service sends through the ServiceLine face; its bytes are marked so a
    // hang-up can cut them off mid-stream.
    class Line : public ServiceLine {
    public:
        // Queues a service's bytes.
        std::int64_t send(std::string_view bytes, std::int64_t earliest) override;
        // When the last queued byte has arrived.
        std::int64_t freeAt() const override { return freeAt_; }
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
            bool fromService;
            std::size_t next = 0;
        };
        void queue(std::string_view bytes, std::int64_t earliest, bool fromService);
        std::deque<Chunk> chunks_;
        std::int64_t freeAt_ = 0;
    };

    std::int64_t now() const { return world_.nowMicros(); }
    void runDue(std::int64_t now);
    std::optional<std::pair<std::int64_t, Event>> nextInternal() const;
    void handle(Event event, std::int64_t at);
    void deliver(std::int64_t at);

    void feed(std::uint8_t byte, std::int64_t at);
    void commandByte(std::uint8_t byte, std::int64_t at);
    void execute(const std::string& raw, std::int64_t at);
    void dial(const std::string& dialString, std::int64_t at);
    void connect(std::int64_t at);
    void endCall(std::int64_t at, bool report);
    void result(Result which, std::int64_t at);
    void resetSettings();

    const WorldTime& world_;
    Line line_;

    // The port itself: open state, receive buffer, the break, the errors.
    PortCore core_;
    bool gone_ = false;
    LineParameters params_;
    std::int64_t openedAt_ = 0;
    std::int64_t lastRun_ = 0;

    Mode mode_ = Mode::Command;
    bool echo_ = true;
    bool quiet_ = false;
    bool verbose_ = true;
    std::map<int, int> registers_;
    std::string typed_;  // the command line as typed, since the last CR

    Outcome outcome_ = Outcome::NoCarrier;
    Reached reached_ = Reached::None;
    std::int64_t outcomeAt_ = 0;
    std::int64_t connectedAt_ = 0;
    std::optional<std::int64_t> serviceStartAt_;
    std::unique_ptr<SimService> service_;

    std::string timeNumber_;
    std::string infoNumber_;
    std::string dialled_;
    std::string sent_;
    int opens_ = 0;
    int closes_ = 0;
};

}  // namespace synclok
