// A child process on its own pseudo-terminal, for the tests and the
// benchmarks that play the user at a real terminal: the child runs a body
// of code or the real synclok binary, the parent reads everything it
// writes and types keys at it.
//
// Everything here is bounded: every wait has a deadline, and a child still
// running when its handle goes away is killed and reaped, so a test or a
// benchmark that goes wrong never leaves a process or a directory behind.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "settings/script_file.h"
#include "settings/settings.h"

namespace synclok::testing {

using PtyClock = std::chrono::steady_clock;

// A program built next to the running test or benchmark binary.
inline std::filesystem::path binaryNextToThisOne(const std::string& name) {
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) throw std::runtime_error("cannot find this program's own path");
    return self.parent_path() / name;
}

// A fresh directory under the system's temporary directory holding a
// default KS360.DAT; removed with everything in it when it goes away.
class ScratchDir {
public:
    ScratchDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "synclok-pty-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error(std::string("mkdtemp: ") + std::strerror(errno));
        path_ = pattern;
        const std::string settings = formatScriptFile(Settings{});
        std::ofstream out(path_ / std::string(kScriptFileName), std::ios::binary);
        out.write(settings.data(), static_cast<std::streamsize>(settings.size()));
        if (!out) throw std::runtime_error("cannot write KS360.DAT");
    }
    ~ScratchDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// The child on the slave side of a pseudo-terminal, with everything it
// writes kept for searching.
class PtyChild {
public:
    // Runs body in a child whose terminal is rows x columns, with
    // TERM=xterm-256color, a UTF-8 locale and no NO_COLOR; the body's result
    // is the child's exit status. started() is false when the machine has
    // no pseudo-terminals.
    PtyChild(int rows, int columns, const std::function<int()>& body) {
        winsize size{};
        size.ws_row = static_cast<unsigned short>(rows);
        size.ws_col = static_cast<unsigned short>(columns);
        // What the parent still holds in its stdio buffers (the test
        // runner's banner, when its output is a file) would otherwise be
        // written a second time, by the child, onto the child's terminal.
        std::fflush(nullptr);
        pid_ = forkpty(&master_, nullptr, nullptr, &size);
        if (pid_ == 0) {
            // Callers fork from a single thread, so setenv is safe here.
            setenv("TERM", "xterm-256color", 1);
            setenv("LC_ALL", "C.UTF-8", 1);
            unsetenv("NO_COLOR");
            int status = 99;
            try {
                status = body();
            } catch (...) {
            }
            std::fflush(nullptr);
            _exit(status);
        }
        if (pid_ < 0) {
            master_ = -1;
            return;
        }
        fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
        fcntl(master_, F_SETFD, FD_CLOEXEC);
    }

    // Runs binary with args in dir on an 80 x 25 terminal; no descriptor of
    // ours above 2 reaches it.
    PtyChild(const std::string& binary, const std::vector<std::string>& args, const std::filesystem::path& dir)
        : PtyChild(25, 80, [&] {
              for (int fd = 3; fd < 1024; ++fd) ::close(fd);
              if (chdir(dir.c_str()) != 0) return 126;
              std::vector<char*> argv;
              argv.push_back(const_cast<char*>(binary.c_str()));
              for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
              argv.push_back(nullptr);
              execv(binary.c_str(), argv.data());
              return 127;
          }) {}

    ~PtyChild() {
        if (running()) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status_, 0);
        }
        if (master_ >= 0) ::close(master_);
    }
    PtyChild(const PtyChild&) = delete;
    PtyChild& operator=(const PtyChild&) = delete;

    bool started() const { return pid_ > 0 && master_ >= 0; }
    pid_t pid() const { return pid_; }
    // The pty master, for poll().
    int master() const { return master_; }

    // Reads whatever the child has written so far; never blocks.
    void drain() {
        char buf[4096];
        while (master_ >= 0) {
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
    void pumpUntil(PtyClock::time_point deadline, const std::function<bool()>& stop = {}, int extra = -1,
                   const std::function<void()>& onExtra = {}) {
        for (;;) {
            if (stop && stop()) return;
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - PtyClock::now()).count();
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

    // Drains until text appears in the output after offset from; true if
    // it did before the deadline.
    bool waitFor(std::string_view text, PtyClock::time_point deadline, std::size_t from = 0) {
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

    // The terminal changes size, as when its window is resized.
    void resize(int rows, int columns) {
        winsize size{};
        size.ws_row = static_cast<unsigned short>(rows);
        size.ws_col = static_cast<unsigned short>(columns);
        ioctl(master_, TIOCSWINSZ, &size);
    }

    // True until the child has been reaped.
    bool running() {
        if (pid_ <= 0 || reaped_) return false;
        if (waitpid(pid_, &status_, WNOHANG) == pid_) reaped_ = true;
        return !reaped_;
    }

    // Reads to the end of the output while the child exits; SIGTERM, then
    // SIGKILL, if it is still running after grace. Returns its wait status.
    int finish(std::chrono::milliseconds grace) {
        pumpUntil(PtyClock::now() + grace, [&] { return closed_ && !running(); });
        auto exited = [&] { return !running(); };
        if (running()) {
            kill(pid_, SIGTERM);
            pumpUntil(PtyClock::now() + std::chrono::seconds(2), exited);
        }
        if (running()) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status_, 0);
            reaped_ = true;
        }
        drain();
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

// The exit status of a child that exited, -1 for one ended by a signal.
inline int exitCode(int waitStatus) { return WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : -1; }

}  // namespace synclok::testing
