// Lowering a serial port's hand-over delays, and putting them back.
#include "platform/port_latency.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace synclok {
namespace {

namespace fs = std::filesystem;

class LinuxSerialDriver final : public SerialDriver {
public:
    int serialInfo(int fd, serial_struct& out) override { return ioctl(fd, TIOCGSERIAL, &out) == 0 ? 0 : errno; }
    int setSerialInfo(int fd, const serial_struct& info) override {
        return ioctl(fd, TIOCSSERIAL, &info) == 0 ? 0 : errno;
    }
};

// What the drivers without a setting of their own do with a partial
// packet, for the log; the manual page says more.
struct DriverNote {
    const char* driver;
    const char* note;
};

constexpr DriverNote kDriverNotes[] = {
    {"cdc_acm", "a CDC-ACM modem: no latency setting in its driver; the modem's firmware decides when it "
                "hands on what it holds"},
    {"pl2303", "no latency setting in its driver; the chip hands on a partial packet after a delay of its own"},
    {"cp210x", "no latency setting in its driver; the chip hands on a partial packet after a delay of its own"},
    {"ch341", "no latency setting in its driver; the chip hands on a partial packet after a delay of its own"},
};

// The device's name in /sys/class/tty: that of the node a link (by-id,
// /dev/modem) leads to.
std::string ttyName(const std::string& devicePath) {
    std::error_code ec;
    const fs::path real = fs::canonical(devicePath, ec);
    return (ec ? fs::path(devicePath) : real).filename().string();
}

// A sysfs value without its line end; nullopt with errno set when unreadable.
std::optional<std::string> readValue(const std::string& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    char buf[64];
    const ssize_t n = ::read(fd, buf, sizeof buf - 1);
    const int err = errno;
    ::close(fd);
    if (n < 0) {
        errno = err;
        return std::nullopt;
    }
    std::string value(buf, static_cast<std::size_t>(n));
    while (!value.empty() && (value.back() == '\n' || value.back() == ' ')) value.pop_back();
    return value;
}

// 0, or the errno of the open or the write (sysfs refuses a value in the write).
int writeValue(const std::string& file, const std::string& value) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return errno;
    const std::string line = value + "\n";
    const ssize_t n = ::write(fd, line.data(), line.size());
    const int err = n == static_cast<ssize_t>(line.size()) ? 0 : n < 0 ? errno : EIO;
    return ::close(fd) != 0 && err == 0 ? errno : err;
}

bool exists(const std::string& file) {
    std::error_code ec;
    return fs::exists(file, ec);
}

}  // namespace

SerialDriver& linuxSerialDriver() {
    static LinuxSerialDriver driver;
    return driver;
}

std::string sysfsRefusalFor(bool root, const char* invocationId) {
    if (!root) return "the file is root's; the udev rule sets it";
    if (invocationId && *invocationId) return "run by systemd, whose /sys is read-only; the udev rule sets it";
    return {};
}

PortLatencyRules portLatencyRulesHere(std::function<void(const std::string&)> log) {
    return {nullptr, "/sys", sysfsRefusalFor(geteuid() == 0, std::getenv("INVOCATION_ID")), std::move(log)};
}

PortLatency::PortLatency(PortLatencyRules rules)
    : rules_(std::move(rules)), driver_(rules_.driver ? *rules_.driver : linuxSerialDriver()) {}

void PortLatency::say(const std::string& line) const {
    if (rules_.log) rules_.log(device_ + ": " + line);
}

void PortLatency::lower(int fd, const std::string& devicePath) {
    restore();
    fd_ = fd;
    device_ = devicePath;
    // A tty without a serial driver (a pseudo-terminal) has no sysfs
    // settings either: its one line is the flag's.
    if (!lowerFlag()) return;

    const std::string tty = rules_.sysfsRoot + "/class/tty/" + ttyName(devicePath);
    if (!exists(tty)) {
        say("no " + tty + ": no receive trigger or latency timer to lower");
        return;
    }
    std::error_code ec;
    const std::string driver = fs::read_symlink(tty + "/device/driver", ec).filename().string();
    bool lowered = false;
    if (exists(tty + "/rx_trig_bytes")) {
        lowerFile(tty + "/rx_trig_bytes", "rx_trig_bytes");
        lowered = true;
    }
    if (exists(tty + "/device/latency_timer")) {
        lowerFile(tty + "/device/latency_timer", "latency_timer");
        lowered = true;
    }
    noteDriver(driver, lowered);
}

bool PortLatency::lowerFlag() {
    serial_struct info{};
    if (int err = driver_.serialInfo(fd_, info); err != 0) {
        const bool none = err == ENOTTY || err == EINVAL;
        say(std::string(none ? "no low-latency flag (not a serial driver's tty): " : "low-latency flag unread: ") +
            std::strerror(err));
        return !none;
    }
    if (info.flags & ASYNC_LOW_LATENCY) {
        say("low-latency flag already on");
        return true;
    }
    serial_struct lowered = info;
    lowered.flags |= ASYNC_LOW_LATENCY;
    if (int err = driver_.setSerialInfo(fd_, lowered); err != 0) {
        say(std::string("low-latency flag not set: ") + std::strerror(err));
        return true;
    }
    flagSet_ = true;
    flagBefore_ = info;
    say("low-latency flag set");
    return true;
}

// what: the file's name, which the log names for a user to look it up.
void PortLatency::lowerFile(const std::string& file, const std::string& what) {
    const std::optional<std::string> before = readValue(file);
    if (!before) {
        say(what + " unread: " + file + ": " + std::strerror(errno));
        return;
    }
    if (*before == "1") {
        say(what + " already 1");
        return;
    }
    if (!rules_.sysfsRefusal.empty()) {
        say(what + " left at " + *before + ": " + rules_.sysfsRefusal);
        return;
    }
    if (int err = writeValue(file, "1"); err != 0) {
        say(what + " left at " + *before + ": " + file + ": " + std::strerror(err));
        return;
    }
    changed_.push_back({file, what, *before});
    // The kernel takes the nearest value the device can do.
    say(what + " set to " + readValue(file).value_or("?") + " (was " + *before + ")");
}

void PortLatency::noteDriver(const std::string& driver, bool lowered) {
    for (const DriverNote& n : kDriverNotes)
        if (driver == n.driver) return say(std::string(n.driver) + ": " + n.note);
    if (!lowered) say((driver.empty() ? std::string("its driver") : driver) + ": no receive trigger or latency timer");
}

void PortLatency::restore() {
    if (fd_ < 0) return;
    if (flagSet_) {
        if (int err = driver_.setSerialInfo(fd_, flagBefore_); err != 0)
            say(std::string("low-latency flag not put back: ") + std::strerror(err));
        else
            say("low-latency flag put back off");
        flagSet_ = false;
    }
    // Last changed, first put back.
    for (auto it = changed_.rbegin(); it != changed_.rend(); ++it) {
        if (int err = writeValue(it->file, it->before); err != 0)
            say(it->what + " not put back to " + it->before + ": " + it->file + ": " + std::strerror(err));
        else
            say(it->what + " put back to " + it->before);
    }
    changed_.clear();
    fd_ = -1;
}

}  // namespace synclok
