// The serial port on a Linux terminal device.
//
// TtyPort opens a tty non-blocking, holds it exclusively (flock, and
// TIOCEXCL for programs that honour it), sets the line raw at the requested
// speed, character size and parity with no flow control, raises DTR and
// holds RTS low. pump() drains the device into a bounded receive buffer;
// once the device hangs up or vanishes the port is broken and its next
// operation raises 57 instead of blocking or spinning. Every byte is
// stamped with the host's clocks read right after the read() that returned
// it, before anything else the program does can come between. Beside the
// flock it takes the system's UUCP lock file (platform/uucp_lock.h) when
// given a lock directory, before the device is even opened, so a getty or
// terminal program on the same modem is never talked over. While open, the
// device's hand-over delays are at their lowest (platform/port_latency.h).
//
// Close hangs up and puts the line back as it was found: DTR drops (B0 on
// a line without modem lines) for at least half a second, which is the
// program's only hang-up, then the settings the device had before the open
// return, then the descriptor closes. Restoring first would be wrong: a
// device saved without HUPCL would keep the call up. The termios set-up and
// the reading of the modem lines are pure functions, so they are tested
// without hardware.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <termios.h>

#include "platform/port_core.h"
#include "platform/port_latency.h"
#include "platform/serial_port.h"
#include "platform/uucp_lock.h"

namespace synclok {

// Turns t into a raw line with the given parameters; returns 0, or EINVAL
// for a speed, character size, parity or stop-bit count the port cannot do.
int applyLineParameters(termios& t, const LineParameters& params);

// True when an ioctl on the modem lines failed only because the device has
// none (a pseudo-terminal, a plain tty).
bool lacksModemLines(int err);

// What a TIOCMGET answer says about carrier detect.
enum class CarrierReading { Present, Absent, Failed };
// Maps the ioctl's return code, errno and status bits to a reading.
CarrierReading readCarrier(int rc, int err, int bits);

// Until when, on the monotonic clock, a reader that last found the device
// empty at quietMicros may leave it unwatched when at most spareBytes more
// bytes can come before one that matters, one every charMicros: the
// bytes still to come all came in after that look, one character time
// apart at least, so that one is not in before the look plus spareBytes
// character times. A character time is kept in hand for the wake-up's own
// lateness. Nothing when every byte is to be taken as it comes.
std::optional<std::int64_t> gatherUntilMicros(std::int64_t quietMicros, int spareBytes, std::int64_t charMicros);

// How long a write waits for the device to take bytes, unless told.
inline constexpr std::chrono::milliseconds kTtyWriteTimeout = std::chrono::seconds(2);

class TtyPort : public SerialPort {
public:
    // writeTimeout: how long a write may wait for the device to take bytes;
    // latency: how the device's delays are lowered, and where that is said.
    // lockDirectory: where the UUCP lock files are (kUucpLockDirectory), or
    // empty for no lock file; lockNotice: told once when it cannot hold one.
    explicit TtyPort(std::chrono::milliseconds writeTimeout = kTtyWriteTimeout,
                     PortLatencyRules latency = portLatencyRulesHere(nullptr), std::string lockDirectory = {},
                     std::function<void(const std::string&)> lockNotice = {});
    ~TtyPort() override;
    TtyPort(const TtyPort&) = delete;
    TtyPort& operator=(const TtyPort&) = delete;

    // Opens and configures devicePath; raises 55 when already open, 68 when
    // busy (another program's lock file or flock), missing or refused, 57
    // on an I/O error, path in the cause.
    void open(const std::string& devicePath, const LineParameters& params) override;
    // Hangs up, restores the device's own settings, unlocks and closes;
    // never raises.
    void close() override;
    // True between a successful open and close, broken or not.
    bool isOpen() const override { return fd_ >= 0; }

    // Bytes buffered; raises 52 when closed, 57 when broken and drained.
    std::size_t waiting() override;
    // Takes the next buffered byte; raises like waiting() when there is none.
    std::uint8_t readByte() override;
    // The host's clocks read right after the read() that returned that byte.
    ByteTime lastByteTime() const override { return core_.lastByteTime(); }
    // Sends all bytes; raises 24 when the device stalls, 57 when it vanished.
    void write(std::string_view bytes) override;
    // Carrier detect; false without modem lines, raises 57 when broken.
    bool carrier() override;

    // Moves what the device has into the receive buffer; no-op when broken.
    void pump() override;
    // The descriptor to poll, or -1 when closed or broken (a hung-up tty
    // polls ready forever, which would make the event loop spin).
    int fd() const override { return core_.broken() ? -1 : fd_; }
    // Each byte on a tty wakes whoever polls it, so a burst the reader
    // does not need byte by byte is better left in the device for a while:
    // after a look that took bytes, for one character time less than the
    // spare bytes could take to come in at the port's speed since that look.
    void allowGathering(int spareBytes) override { spareBytes_ = spareBytes; }
    std::optional<std::int64_t> gatherForMicros() const override;

    // The device hung up or vanished since it was opened.
    bool broken() const { return core_.broken(); }
    // Received bytes dropped because the receive buffer was full.
    std::size_t overruns() const { return core_.overruns(); }
    // The path given to the last open.
    const std::string& devicePath() const { return core_.path(); }

private:
    [[noreturn]] void breakWith(int err);
    void waitWritable(std::chrono::steady_clock::time_point deadline);
    void drainOutput();
    void hangUp();

    std::chrono::milliseconds writeTimeout_;
    std::optional<UucpLock> uucpLock_;
    int fd_ = -1;
    // The device's settings as this program found them.
    termios saved_{};
    PortCore core_;
    PortLatency latency_;
    // The shortest time between two bytes at the port's speed and framing.
    std::int64_t charMicros_ = 0;
    int spareBytes_ = 0;
    bool lastPumpTook_ = false;  // the last pump() took bytes
};

}  // namespace synclok
