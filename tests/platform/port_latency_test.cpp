// The port's hand-over delays lowered and put back: on a fake serial driver
// and a fake sysfs tree for every kind of device, and on a real
// pseudo-terminal through TtyPort, where the kernel's answer is measured.
#include "platform/port_latency.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "platform/tty_port.h"

namespace synclok {
namespace {

namespace fs = std::filesystem;

class FakeSerialDriver final : public SerialDriver {
public:
    int serialInfo(int, serial_struct& out) override {
        if (refuseGet) return refuseGet;
        out = info;
        return 0;
    }
    int setSerialInfo(int, const serial_struct& in) override {
        ++sets;
        if (refuseSet) return refuseSet;
        info = in;
        return 0;
    }
    bool lowLatency() const { return info.flags & ASYNC_LOW_LATENCY; }

    serial_struct info{};
    int refuseGet = 0, refuseSet = 0, sets = 0;
};

// A sysfs root of the test's own, removed afterwards.
class FakeSysfs {
public:
    FakeSysfs() {
        char dir[] = "/tmp/synclok-sysfs-XXXXXX";
        root = mkdtemp(dir);
    }
    ~FakeSysfs() { fs::remove_all(root); }

    void file(const std::string& path, const std::string& value) const {
        fs::create_directories(fs::path(root + "/" + path).parent_path());
        std::ofstream(root + "/" + path) << value << "\n";
    }
    // The device's driver, as sysfs links it.
    void driver(const std::string& tty, const std::string& name) const {
        fs::create_directories(root + "/bus/drivers/" + name);
        fs::create_directories(root + "/class/tty/" + tty + "/device");
        fs::create_symlink(root + "/bus/drivers/" + name, root + "/class/tty/" + tty + "/device/driver");
    }
    std::string value(const std::string& path) const {
        std::string v;
        std::ifstream(root + "/" + path) >> v;
        return v;
    }

    std::string root;
};

const std::string kRootsFile = "the file is root's; the udev rule sets it";
const std::string kInUnit = "run by systemd, whose /sys is read-only; the udev rule sets it";

struct TreeFile {
    std::string path, value;
};

struct DeviceCase {
    const char* name;
    std::string device;
    std::vector<TreeFile> files;
    std::string tty, driver;   // the driver's link, when there is one
    std::string refusal;       // the sysfs rules: empty when root outside a unit
    std::vector<TreeFile> lowered;
    std::vector<std::string> log;  // after the flag's line
};

const DeviceCase kDevices[] = {
    {"FTDI adapter, root", "/dev/ttyUSB0", {{"class/tty/ttyUSB0/device/latency_timer", "16"}}, "ttyUSB0", "ftdi_sio",
     "", {{"class/tty/ttyUSB0/device/latency_timer", "1"}}, {"latency_timer set to 1 (was 16)"}},
    {"FTDI adapter, a user", "/dev/ttyUSB0", {{"class/tty/ttyUSB0/device/latency_timer", "16"}}, "ttyUSB0",
     "ftdi_sio", kRootsFile, {{"class/tty/ttyUSB0/device/latency_timer", "16"}},
     {"latency_timer left at 16: " + kRootsFile}},
    {"FTDI adapter the udev rule set", "/dev/ttyUSB0", {{"class/tty/ttyUSB0/device/latency_timer", "1"}}, "ttyUSB0",
     "ftdi_sio", "", {{"class/tty/ttyUSB0/device/latency_timer", "1"}}, {"latency_timer already 1"}},
    {"16550A, root", "/dev/ttyS0", {{"class/tty/ttyS0/rx_trig_bytes", "8"}}, "ttyS0", "serial8250", "",
     {{"class/tty/ttyS0/rx_trig_bytes", "1"}}, {"rx_trig_bytes set to 1 (was 8)"}},
    {"16550A, in a unit", "/dev/ttyS0", {{"class/tty/ttyS0/rx_trig_bytes", "14"}}, "ttyS0", "serial8250", kInUnit,
     {{"class/tty/ttyS0/rx_trig_bytes", "14"}}, {"rx_trig_bytes left at 14: " + kInUnit}},
    {"UART without a FIFO trigger", "/dev/ttyS1", {}, "ttyS1", "serial8250", "", {},
     {"serial8250: no receive trigger or latency timer"}},
    {"CDC-ACM modem", "/dev/ttyACM0", {}, "ttyACM0", "cdc_acm", "", {}, {"cdc_acm: a CDC-ACM modem: no latency setting"}},
    {"PL2303 adapter", "/dev/ttyUSB1", {}, "ttyUSB1", "pl2303", "", {},
     {"pl2303: no latency setting in its driver; the chip hands on a partial packet after a delay of its own"}},
    {"CP210x adapter", "/dev/ttyUSB2", {}, "ttyUSB2", "cp210x", "", {}, {"cp210x: no latency setting"}},
};

// Whether text holds each of parts, in order.
bool holdsInOrder(const std::string& text, const std::vector<std::string>& parts) {
    std::size_t at = 0;
    for (const std::string& p : parts) {
        at = text.find(p, at);
        if (at == std::string::npos) return false;
        at += p.size();
    }
    return true;
}

TEST(PortLatency, LowersWhatEachDeviceOffersAndPutsItBackOnRestore) {
    for (const DeviceCase& c : kDevices) {
        SCOPED_TRACE(c.name);
        FakeSysfs sys;
        for (const TreeFile& f : c.files) sys.file(f.path, f.value);
        if (!c.driver.empty()) sys.driver(c.tty, c.driver);
        FakeSerialDriver driver;
        std::string log;
        {
            PortLatency latency({&driver, sys.root, c.refusal, [&](const std::string& l) { log += l + "\n"; }});
            latency.lower(3, c.device);
            for (const TreeFile& f : c.lowered) EXPECT_EQ(sys.value(f.path), f.value) << f.path;
            EXPECT_TRUE(driver.lowLatency());
            std::vector<std::string> expected{c.device + ": low-latency flag set\n"};
            expected.insert(expected.end(), c.log.begin(), c.log.end());
            EXPECT_TRUE(holdsInOrder(log, expected)) << log;
            latency.restore();
            latency.restore();  // a second close changes nothing more
        }
        for (const TreeFile& f : c.files) EXPECT_EQ(sys.value(f.path), f.value) << f.path;
        EXPECT_FALSE(driver.lowLatency());
        EXPECT_EQ(driver.sets, 2);  // set, then put back
    }
}

// The ioctls: TIOCSSERIAL is open to whoever has the port, but not every
// tty has a serial driver behind it, and one already low is left so.
struct FlagCase {
    const char* name;
    int flagsBefore, refuseGet, refuseSet;
    bool lowWhileOpen;
    int sets;  // on open and close together
    std::string log;
};

const FlagCase kFlags[] = {
    {"not a serial driver", 0, ENOTTY, 0, false, 0,
     "no low-latency flag (not a serial driver's tty): Inappropriate ioctl for device"},
    {"refused", 0, 0, EPERM, false, 1, "low-latency flag not set: Operation not permitted"},
    {"already on", ASYNC_LOW_LATENCY, 0, 0, true, 0, "low-latency flag already on"},
    {"set and put back", ASYNC_SPD_HI, 0, 0, true, 2, "low-latency flag put back off"},
};

TEST(PortLatency, TheLowLatencyFlag) {
    for (const FlagCase& c : kFlags) {
        SCOPED_TRACE(c.name);
        FakeSerialDriver driver;
        driver.info.flags = c.flagsBefore;
        driver.refuseGet = c.refuseGet;
        driver.refuseSet = c.refuseSet;
        std::string log;
        PortLatency latency({&driver, "/nonexistent", "", [&](const std::string& l) { log += l + "\n"; }});
        latency.lower(3, "/dev/ttyS0");
        EXPECT_EQ(driver.lowLatency(), c.lowWhileOpen);
        latency.restore();
        EXPECT_EQ(driver.sets, c.sets);
        // The other flags the device had stay as they were.
        EXPECT_EQ(driver.info.flags & ~ASYNC_LOW_LATENCY, c.flagsBefore & ~ASYNC_LOW_LATENCY);
        EXPECT_EQ(driver.lowLatency(), (c.flagsBefore & ASYNC_LOW_LATENCY) != 0);
        EXPECT_NE(log.find("/dev/ttyS0: " + c.log), std::string::npos) << log;
    }
}

// A tty with no serial driver behind it (a pseudo-terminal: TIOCGSERIAL is
// ENOTTY) has no sysfs settings either: one line, and the tree is not
// looked at, even where a file of the same name stands in it.
TEST(PortLatency, ATtyWithoutASerialDriverIsOneLine) {
    for (int err : {ENOTTY, EINVAL}) {
        SCOPED_TRACE(err);
        FakeSysfs sys;
        sys.file("class/tty/7/device/latency_timer", "16");
        FakeSerialDriver driver;
        driver.refuseGet = err;
        std::vector<std::string> log;
        PortLatency latency({&driver, sys.root, "", [&](const std::string& l) { log.push_back(l); }});
        latency.lower(3, "/dev/pts/7");
        latency.restore();
        EXPECT_EQ(log, (std::vector<std::string>{"/dev/pts/7: no low-latency flag (not a serial driver's tty): " +
                                                 std::string(std::strerror(err))}));
        EXPECT_EQ(sys.value("class/tty/7/device/latency_timer"), "16");
        EXPECT_EQ(driver.sets, 0);
    }
}

// A file that went away with its device (the adapter unplugged) cannot be
// put back: said, and nothing else fails.
TEST(PortLatency, AFileGoneBeforeTheCloseIsSaidNotFatal) {
    FakeSysfs sys;
    sys.file("class/tty/ttyUSB0/device/latency_timer", "16");
    FakeSerialDriver driver;
    std::string log;
    PortLatency latency({&driver, sys.root, "", [&](const std::string& l) { log += l + "\n"; }});
    latency.lower(3, "/dev/ttyUSB0");
    fs::remove_all(sys.root + "/class/tty/ttyUSB0");
    latency.restore();
    EXPECT_NE(log.find("latency_timer not put back to 16: " + sys.root +
                       "/class/tty/ttyUSB0/device/latency_timer: No such file or directory"),
              std::string::npos)
        << log;
}

// A link to the device (by-id, /dev/modem) is looked up under the name of
// the node it leads to.
TEST(PortLatency, FollowsALinkToTheDevice) {
    FakeSysfs sys;
    sys.file("class/tty/null/device/latency_timer", "16");
    const std::string link = sys.root + "/usb-FTDI_FT232R-if00-port0";
    fs::create_symlink("/dev/null", link);
    FakeSerialDriver driver;
    PortLatency latency({&driver, sys.root, "", nullptr});
    latency.lower(3, link);
    EXPECT_EQ(sys.value("class/tty/null/device/latency_timer"), "1");
}

struct RefusalCase {
    bool root;
    const char* invocationId;
    std::string refusal;
};

TEST(PortLatency, WritesSysfsOnlyAsRootOutsideASystemdUnit) {
    const RefusalCase cases[] = {
        {true, nullptr, ""},
        {true, "", ""},
        {true, "0123456789abcdef0123456789abcdef", kInUnit},
        {false, nullptr, kRootsFile},
        {false, "0123456789abcdef0123456789abcdef", kRootsFile},
    };
    for (const RefusalCase& c : cases)
        EXPECT_EQ(sysfsRefusalFor(c.root, c.invocationId), c.refusal) << c.root << " " << (c.invocationId ? c.invocationId : "-");
}

// --- through TtyPort, on a pseudo-terminal ---------------------------------

class PtyLatencyTest : public ::testing::Test {
protected:
    void SetUp() override {
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(master_, 0);
        ASSERT_EQ(grantpt(master_), 0);
        ASSERT_EQ(unlockpt(master_), 0);
        slave_ = ptsname(master_);
    }
    void TearDown() override { ::close(master_); }
    int master_ = -1;
    std::string slave_;
};

const LineParameters kLine{1200, 'E', 7, 1};

// What the kernel answers on a pseudo-terminal: it has no serial driver,
// so TIOCGSERIAL is ENOTTY, which is said once and is all that is said.
// The port opens and works all the same.
TEST_F(PtyLatencyTest, TheKernelsPseudoTerminalOffersNothingAndThePortOpensAnyway) {
    std::string log;
    TtyPort port(std::chrono::seconds(2), {nullptr, "/sys", "", [&](const std::string& l) { log += l + "\n"; }});
    port.open(slave_, kLine);
    EXPECT_TRUE(port.isOpen());
    EXPECT_EQ(log, slave_ + ": no low-latency flag (not a serial driver's tty): Inappropriate ioctl for device\n");
    port.close();
}

// Open lowers, close puts back, and so does the end of the port's life
// (main closes the port on every way out, a signal's included).
TEST_F(PtyLatencyTest, TtyPortLowersOnOpenAndPutsBackOnCloseAndDestruction) {
    const std::string tty = fs::path(slave_).filename().string();
    for (bool byDestructor : {false, true}) {
        SCOPED_TRACE(byDestructor ? "destroyed" : "closed");
        FakeSysfs sys;
        sys.file("class/tty/" + tty + "/device/latency_timer", "16");
        sys.driver(tty, "ftdi_sio");
        FakeSerialDriver driver;
        {
            TtyPort port(std::chrono::seconds(2), {&driver, sys.root, "", nullptr});
            port.open(slave_, kLine);
            EXPECT_TRUE(driver.lowLatency());
            EXPECT_EQ(sys.value("class/tty/" + tty + "/device/latency_timer"), "1");
            if (!byDestructor) {
                port.close();
                EXPECT_FALSE(driver.lowLatency());
                EXPECT_EQ(sys.value("class/tty/" + tty + "/device/latency_timer"), "16");
            }
        }
        EXPECT_FALSE(driver.lowLatency());
        EXPECT_EQ(sys.value("class/tty/" + tty + "/device/latency_timer"), "16");
    }
}

}  // namespace
}  // namespace synclok
