// Running the real synclok binary inside a pseudo-terminal for the
// benchmarks: the tests' pty harness (a scratch directory with a default
// settings file, the child on an 80 x 25 pty, a reader that keeps draining
// its screen output), plus the child's CPU time and resident memory read
// from /proc; the harness around them (harness.h).
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "harness.h"
#include "settings/script_file.h"
#include "settings/settings.h"
#include "support/pty_child.h"

namespace synclok::bench {

using Clock = testing::PtyClock;
using testing::PtyChild;
using testing::ScratchDir;

// The synclok binary: $SYNCLOK_BIN, or the one next to this benchmark.
inline std::string synclokBinary() {
    // Made absolute: the child starts in its scratch directory.
    if (const char* env = std::getenv("SYNCLOK_BIN"); env && *env) return std::filesystem::absolute(env).string();
    return testing::binaryNextToThisOne("synclok").string();
}

// CPU time a process has used, in nanoseconds, summed over its threads
// (scheduler statistics, far finer than the 10 ms ticks of /proc/PID/stat);
// -1 when it cannot be read.
inline std::int64_t cpuNanos(pid_t pid) {
    std::error_code ec;
    std::int64_t total = 0;
    bool any = false;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::ifstream in(task.path() / "schedstat");
        std::int64_t ns = 0;
        if (in >> ns) {
            total += ns;
            any = true;
        }
    }
    return any ? total : -1;
}

// User plus system time from /proc/PID/stat, in clock ticks; -1 on failure.
inline std::int64_t cpuTicks(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The command name may hold blanks; the fields after it are plain.
    auto close = text.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    std::int64_t utime = -1, stime = -1;
    // Fields 3.. after the name; utime is field 14, stime 15.
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::stoll(field);
        if (i == 15) stime = std::stoll(field);
    }
    return utime < 0 || stime < 0 ? -1 : utime + stime;
}

// Clock ticks per second for cpuTicks().
inline long ticksPerSecond() { return sysconf(_SC_CLK_TCK); }

// A field of /proc/PID/status in KiB (VmRSS, VmHWM); -1 when absent.
inline long statusKiB(pid_t pid, std::string_view name) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.compare(0, name.size(), name) == 0 && line.size() > name.size() && line[name.size()] == ':')
            return std::stol(line.substr(name.size() + 1));
    return -1;
}

}  // namespace synclok::bench
