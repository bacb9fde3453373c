// A Hayes modem played on the master side of a pseudo-terminal, for the
// benchmarks that run the real program against a port: it echoes every
// command line, says OK to everything but a dial, and stays silent after
// the dial's echo. The benchmark can also put bytes on the line itself, as
// a far end would.
#pragma once

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace synclok::bench {

class FakeModem {
public:
    FakeModem() {
        char name[256] = {};
        if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0)
            throw std::runtime_error(std::string("openpty: ") + std::strerror(errno));
        path_ = name;
        fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
        fcntl(master_, F_SETFD, FD_CLOEXEC);
        // Our own slave descriptor stays open so the master never reads as
        // hung up while the program has the port closed.
        fcntl(slave_, F_SETFD, FD_CLOEXEC);
    }
    ~FakeModem() {
        ::close(master_);
        ::close(slave_);
    }
    FakeModem(const FakeModem&) = delete;
    FakeModem& operator=(const FakeModem&) = delete;

    // The device the program opens.
    const std::string& path() const { return path_; }
    // The descriptor to poll.
    int fd() const { return master_; }

    // Takes what the program sent and answers each complete command line;
    // onDial runs right after the dial command's echo has been written.
    // Bytes that are not commands (keys typed in a terminal) are dropped.
    void serve(const std::function<void()>& onDial = {}) {
        char buf[256];
        for (;;) {
            ssize_t n = ::read(master_, buf, sizeof buf);
            if (n <= 0) return;
            for (ssize_t i = 0; i < n; ++i) {
                if (buf[i] != '\r') {
                    if (buf[i] != '\n') line_.push_back(buf[i]);
                    continue;
                }
                // A Ctrl-Z from the channel's close may precede a command.
                while (!line_.empty() && line_.front() == '\x1a') line_.erase(0, 1);
                if (line_.rfind("AT", 0) == 0) {
                    put(line_ + "\r");
                    if (line_.rfind("ATD", 0) == 0) {
                        dialed_ = line_;
                        if (onDial) onDial();
                    } else {
                        put("\r\nOK\r\n");
                    }
                }
                line_.clear();
            }
        }
    }

    // Sends bytes to the program, as the line's far end.
    void put(std::string_view bytes) {
        while (!bytes.empty()) {
            ssize_t n = ::write(master_, bytes.data(), bytes.size());
            if (n > 0) bytes.remove_prefix(static_cast<std::size_t>(n));
            else if (n < 0 && errno != EINTR && errno != EAGAIN) return;
        }
    }

    // The dial command, once it has come.
    const std::string& dialed() const { return dialed_; }

private:
    int master_ = -1;
    int slave_ = -1;
    std::string path_;
    std::string line_;
    std::string dialed_;
};

}  // namespace synclok::bench
