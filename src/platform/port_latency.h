// The serial port at its lowest latency while it is open, and back as it
// was when it closes.
//
// Between a byte's arrival at the port and the read that stamps it stand
// the device's own hand-over delays: a 16550-class UART holds received
// bytes in its FIFO until its trigger level or a timeout of about four
// character times; an FTDI USB adapter holds a partial packet until its
// latency timer runs out (16 ms unless set); some drivers act on the tty's
// low-latency flag. PortLatency lowers what the device lets it on open:
//   - the low-latency flag (TIOCSSERIAL), open to whoever has the port;
//   - rx_trig_bytes of the tty's sysfs directory, to one byte;
//   - latency_timer of the USB serial port's sysfs directory, to 1 ms.
// The sysfs files are root's: written only when the rules of the run allow
// (root, outside a systemd unit, whose /sys is read-only); a udev rule
// shipped with the program sets them for everyone else. Of other USB
// serial drivers the log names the driver and what it offers.
//
// What it changed it puts back on restore(). Each setting, made or not and
// why, is one line to the log; a tty with no serial driver behind it (a
// pseudo-terminal) has none of them, and that is its one line. The ioctls go through SerialDriver and the
// files through a sysfs root of the caller's, so tests run on a fake
// driver and a fake tree.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <linux/serial.h>

namespace synclok {

// The tty's serial ioctls, each returning 0 or the errno it failed with.
class SerialDriver {
public:
    virtual ~SerialDriver() = default;
    virtual int serialInfo(int fd, serial_struct& out) = 0;
    virtual int setSerialInfo(int fd, const serial_struct& info) = 0;
};

// The kernel's TIOCGSERIAL and TIOCSSERIAL.
SerialDriver& linuxSerialDriver();

struct PortLatencyRules {
    SerialDriver* driver = nullptr;  // null: the kernel's
    std::string sysfsRoot = "/sys";
    // Empty when this process may write the sysfs files; else why not.
    std::string sysfsRefusal;
    // One line per setting; null: not said.
    std::function<void(const std::string&)> log;
};

// Why this process may not write the port's sysfs files, or empty: not
// root, or run by systemd (INVOCATION_ID), whose units keep /sys read-only.
std::string sysfsRefusalFor(bool root, const char* invocationId);
// The rules of this process: the kernel's driver, /sys, its own user and
// environment.
PortLatencyRules portLatencyRulesHere(std::function<void(const std::string&)> log);

class PortLatency {
public:
    explicit PortLatency(PortLatencyRules rules);
    ~PortLatency() { restore(); }
    PortLatency(const PortLatency&) = delete;
    PortLatency& operator=(const PortLatency&) = delete;

    // Lowers what the device at devicePath, open as fd, lets it; never
    // raises, whatever the device does.
    void lower(int fd, const std::string& devicePath);
    // Puts back what lower() changed, while fd is still open; never raises.
    void restore();

private:
    struct Changed {
        std::string file;
        std::string what;
        std::string before;
    };

    void say(const std::string& line) const;
    // False when the tty has no serial driver behind it.
    bool lowerFlag();
    void lowerFile(const std::string& file, const std::string& what);
    void noteDriver(const std::string& driver, bool lowered);

    PortLatencyRules rules_;
    SerialDriver& driver_;
    int fd_ = -1;
    std::string device_;
    bool flagSet_ = false;
    serial_struct flagBefore_{};
    std::vector<Changed> changed_;
};

}  // namespace synclok
