// Running the real synclok binary inside a pseudo-terminal for the
// benchmarks: a scratch directory with a default settings file, the child
// on an 80 x 25 pty, a reader that keeps draining its screen output, and
// the child's CPU time and resident memory read from /proc.
//
// Everything here is bounded: every wait has a deadline, and a child still
// running when its handle goes away is killed and reaped, so a benchmark
// that goes wrong never leaves a process or a directory behind.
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

#include "settings/script_file.h"
#include "settings/settings.h"

namespace synclok::bench {

using Clock = std::chrono::steady_clock;

// The default settings file, byte for byte as the program writes it.
inline const std::string kDefaultSettings = synclok::formatScriptFile(synclok::Settings{});

// The synclok binary: $SYNCLOK_BIN, or the one next to this benchmark.
inline std::string synclokBinary() {
    // Made absolute: the child starts in its scratch directory.
    if (const char* env = std::getenv("SYNCLOK_BIN"); env && *env) return std::filesystem::absolute(env).string();
    std::error_code ec;
    auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) throw std::runtime_error("cannot find this benchmark's own path");
    return (self.parent_path() / "synclok").string();
}

// A fresh directory under the system's temporary directory holding a
// default KS360.DAT; removed with everything in it when it goes away.
class ScratchDir {
public:
    ScratchDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "synclok-pty-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error(std::string("mkdtemp: ") + std::strerror(errno));
        path_ = pattern;
        std::ofstream out(path_ / "KS360.DAT", std::ios::binary);
        out.write(kDefaultSettings.data(), static_cast<std::streamsize>(kDefaultSettings.size()));
        if (!out) throw std::runtime_error("cannot write KS360.DAT");
    }
    ~ScratchDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    // The directory's path.
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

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

// The synclok child on its own pseudo-terminal, with everything it writes
// kept for searching.
class PtyChild {
public:
    // Starts binary with args in dir on an 80 x 25 pty with
    // TERM=xterm-256color; no descriptor of ours above 2 reaches it.
    PtyChild(const std::string& binary, const std::vector<std::string>& args, const std::filesystem::path& dir) {
        winsize size{};
        size.ws_row = 25;
        size.ws_col = 80;
        int master = -1;
        pid_t pid = forkpty(&master, nullptr, nullptr, &size);
        if (pid < 0) throw std::runtime_error(std::string("forkpty: ") + std::strerror(errno));
        if (pid == 0) {
            // The benchmarks fork from a single thread, so setenv is safe here.
            for (int fd = 3; fd < 1024; ++fd) ::close(fd);
            if (chdir(dir.c_str()) != 0) _exit(126);
            setenv("TERM", "xterm-256color", 1);
            unsetenv("NO_COLOR");
            std::vector<char*> argv;
            argv.push_back(const_cast<char*>(binary.c_str()));
            for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(binary.c_str(), argv.data());
            _exit(127);
        }
        pid_ = pid;
        master_ = master;
        fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
        fcntl(master_, F_SETFD, FD_CLOEXEC);
    }

    ~PtyChild() {
        if (running()) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status_, 0);
        }
        if (master_ >= 0) ::close(master_);
    }
    PtyChild(const PtyChild&) = delete;
    PtyChild& operator=(const PtyChild&) = delete;

    // The child's process id.
    pid_t pid() const { return pid_; }
    // The pty master, for poll().
    int master() const { return master_; }

    // Reads whatever the child has written so far; never blocks.
    void drain() {
        char buf[4096];
        for (;;) {
            ssize_t n = ::read(master_, buf, sizeof buf);
            if (n > 0) {
                output_.append(buf, static_cast<std::size_t>(n));
                bytesRead_ += static_cast<std::uint64_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            // EAGAIN: nothing more; EIO or 0: the child closed its side.
            if (n == 0 || (n < 0 && errno != EAGAIN)) closed_ = true;
            return;
        }
    }

    // Drains the screen until the deadline, or until stop() says so
    // (checked after every chunk of output and every 50 ms); extra is
    // polled alongside and handed to onExtra when readable.
    void pumpUntil(Clock::time_point deadline, const std::function<bool()>& stop = {}, int extra = -1,
                   const std::function<void()>& onExtra = {}) {
        for (;;) {
            if (stop && stop()) return;
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) return;
            pollfd fds[2] = {{closed_ ? -1 : master_, POLLIN, 0}, {extra, POLLIN, 0}};
            int ms = static_cast<int>(left < 50 ? left : 50);
            int rc = ::poll(fds, extra >= 0 ? 2 : 1, ms);
            if (rc < 0 && errno != EINTR) throw std::runtime_error(std::string("poll: ") + std::strerror(errno));
            if (rc <= 0) continue;
            if (fds[0].revents) drain();
            if (extra >= 0 && fds[1].revents && onExtra) onExtra();
            if (closed_ && !running()) return;
        }
    }

    // Drains until text appears in the output after offset `from`; true if
    // it did before the deadline.
    bool waitFor(std::string_view text, Clock::time_point deadline, std::size_t from = 0) {
        auto seen = [&] { return output_.find(text, from) != std::string::npos; };
        pumpUntil(deadline, seen);
        return seen();
    }

    // Sends bytes to the child's keyboard.
    void type(std::string_view bytes) {
        while (!bytes.empty()) {
            ssize_t n = ::write(master_, bytes.data(), bytes.size());
            if (n > 0) bytes.remove_prefix(static_cast<std::size_t>(n));
            else if (n < 0 && errno != EINTR && errno != EAGAIN) throw std::runtime_error("write to pty failed");
        }
    }

    // True until the child has been reaped.
    bool running() {
        if (pid_ <= 0 || reaped_) return false;
        if (waitpid(pid_, &status_, WNOHANG) == pid_) reaped_ = true;
        return !reaped_;
    }

    // Drains until the child exits; SIGTERM, then SIGKILL, if it is late.
    // Returns its wait status.
    int finish(std::chrono::milliseconds grace) {
        auto exited = [&] { return !running(); };
        pumpUntil(Clock::now() + grace, exited);
        if (running()) {
            kill(pid_, SIGTERM);
            pumpUntil(Clock::now() + std::chrono::seconds(2), exited);
        }
        if (running()) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status_, 0);
            reaped_ = true;
        }
        return status_;
    }

    // Everything the child has written to its terminal.
    const std::string& output() const { return output_; }
    // Bytes read from the pty master so far.
    std::uint64_t bytesRead() const { return bytesRead_; }

private:
    pid_t pid_ = -1;
    int master_ = -1;
    int status_ = 0;
    bool reaped_ = false;
    bool closed_ = false;
    std::string output_;
    std::uint64_t bytesRead_ = 0;
};

// One figure against its target, printed as a RESULT line that
// run_all.sh gathers into its table.
inline bool report(const char* figure, double value, const char* unit, double limit) {
    bool pass = value >= 0 && value <= limit;
    std::printf("RESULT|%s|%.3f|%s|<= %g|%s\n", figure, value, unit, limit, pass ? "PASS" : "FAIL");
    std::fflush(stdout);
    return pass;
}

}  // namespace synclok::bench
