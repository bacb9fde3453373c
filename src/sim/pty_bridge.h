// The simulated modem and services on a real pseudo-terminal.
//
// synclok-sim keeps the master side of a pty pair and the program opens
// the slave side as its serial port, so a whole call runs through the real
// TtyPort and real scheduling. The bridge feeds what the program writes to
// a SimModem and writes each byte the modem sends to the master at the
// moment it is due to arrive. A pty has no DTR: the slave side being
// closed (the master reads EIO / polls POLLHUP) is the hang-up, and the
// slave being opened again is a fresh DTR rise, so consecutive program
// runs each get a call of their own.
//
// The modem runs on a pinned copy of the world time: before each byte is
// taken from the modem the clock is pinned to that byte's arrival, so the
// bridge knows the exact moment every byte was due and which byte is an
// on-time mark.
//
// The modem paces at the speed the program set on the slave side, which
// the master's termios reports; a pty always reads as 8 bits without
// parity, so the framing is the service's.
#pragma once

#include <csignal>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>

#include "platform/time_source.h"
#include "sim/sim_modem.h"

namespace synclok {

// A pseudo-terminal pair of which this process holds the master side.
struct PseudoTerminal {
    int master = -1;        // non-blocking, close-on-exec
    std::string slavePath;  // what the program opens, e.g. /dev/pts/3
};

// Opens a pair and unlocks its slave; throws std::system_error on failure.
PseudoTerminal openPseudoTerminal();

// True time for the simulator: CLOCK_REALTIME plus a fixed offset.
class OffsetWorldTime : public WorldTime {
public:
    // offsetMicros: how far true time is ahead of the system clock.
    explicit OffsetWorldTime(std::int64_t offsetMicros) : offset_(offsetMicros) {}
    // CLOCK_REALTIME plus the offset.
    std::int64_t nowMicros() const override { return real_.nowMicros() + offset_; }

private:
    RealWorldTime real_;
    std::int64_t offset_;
};

// One byte the bridge wrote to the master.
struct WrittenByte {
    std::uint8_t byte = 0;
    std::int64_t dueMicros = 0;     // world time it was due to arrive
    std::int64_t realtimeNs = 0;    // CLOCK_REALTIME right after the write
    std::int64_t monotonicNs = 0;   // CLOCK_MONOTONIC right after the write
    // An on-time mark: the service's second it marks, and the world time
    // its start bit left the service.
    std::optional<std::int64_t> onTimeSecond;
    std::optional<std::int64_t> markSentMicros;
};

class PtyBridge {
public:
    // Longest a pass sleeps while nobody holds the slave side open: the
    // master reports a hang-up until then, so an open is noticed by probing.
    static constexpr std::int64_t kOpenProbeMicros = 5'000;

    // Serves the pty whose master is masterFd (taken over and closed by the
    // bridge) on the given true time; slavePath names the modem's device.
    PtyBridge(int masterFd, std::string slavePath, const WorldTime& world);
    PtyBridge(const PtyBridge&) = delete;
    PtyBridge& operator=(const PtyBridge&) = delete;
    ~PtyBridge();

    // The modem, for its fault knobs.
    SimModem& modem() { return modem_; }

    // One pass: waits until the program writes or hangs up, the modem's
    // next byte or event is due, or maxWaitMicros pass, then does all that
    // is due. While waiting, only the signals not in waitMask (when given)
    // are blocked, so a blocked termination signal ends the wait at once.
    void step(std::int64_t maxWaitMicros, const sigset_t* waitMask = nullptr);

    // Called for every byte written to the master, right after the write.
    void onWrite(std::function<void(const WrittenByte&)> observer) { observer_ = std::move(observer); }

    // Someone holds the slave side open (the modem's DTR is up).
    bool programPresent() const { return present_; }
    // Calls that connected and have ended since the bridge started.
    int callsCompleted() const { return calls_; }
    // Modem bytes that the slave side had no room for.
    long dropped() const { return dropped_; }

private:
    // World time that the modem sees: pinned while the bridge replays a
    // moment, otherwise the real world time.
    class PinnedTime : public WorldTime {
    public:
        // Follows base until the first pin.
        explicit PinnedTime(const WorldTime& base) : base_(base) {}
        // The pinned moment.
        std::int64_t nowMicros() const override { return pinned_ ? *pinned_ : base_.nowMicros(); }
        // Holds the time at `at` until the next pin.
        void pin(std::int64_t at) { pinned_ = at; }

    private:
        const WorldTime& base_;
        std::optional<std::int64_t> pinned_;
    };

    // Nobody holds the slave side open.
    bool slaveHungUp() const;
    // Replays every modem moment up to upTo, writing the bytes due.
    void runDue(std::int64_t upTo);
    // Hands what the program wrote to the modem; a closed slave hangs up.
    void readProgram();
    // Writes one modem byte to the master and tells the observer.
    void emit(std::uint8_t byte, std::int64_t due);
    // Tells the modem the speed the program has set on the slave, if new.
    void followSpeed();
    // The DTR drop: the modem hangs up and forgets the program's last bytes.
    void hangUp();
    // Counts a call when the modem has just left a connected call.
    void noteCallState();

    int master_;
    std::string slavePath_;
    const WorldTime& world_;
    PinnedTime pinned_;
    SimModem modem_;
    std::function<void(const WrittenByte&)> observer_;
    std::deque<ArrivedMark> marks_;  // marks taken by the modem, not yet written
    bool present_ = false;
    bool online_ = false;
    int calls_ = 0;
    long dropped_ = 0;
};

}  // namespace synclok
