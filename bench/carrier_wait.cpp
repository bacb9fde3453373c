// What a minute's wait for carrier costs: the real program dials through a
// real pseudo-terminal to a fake modem that answers the set-up, echoes the
// dial command and then never connects. A pty has no modem lines, so the
// carrier stays absent and the wait runs its whole minute; the child's CPU
// time is measured from the dial echo to the "Unable to Complete Call"
// notice.
#include <benchmark/benchmark.h>

#include <pty.h>

#include <cstdio>
#include <optional>

#include "pty_child.h"

namespace {

using namespace synclok::bench;
using namespace std::chrono_literals;

constexpr double kCpuLimitPercent = 0.5;
// The wait is 60 s; a little more covers the notice being drawn.
constexpr auto kCarrierWaitLimit = 62s;

// The modem on the master side of a pty: echoes every command line, says
// OK to everything but a dial, and stays silent after the dial's echo.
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
    void serve(const std::function<void()>& onDial) {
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
                    send(line_ + "\r");
                    if (line_.rfind("ATD", 0) == 0) {
                        dialed_ = line_;
                        if (onDial) onDial();
                    } else {
                        send("\r\nOK\r\n");
                    }
                }
                line_.clear();
            }
        }
    }

    // The dial command, once it has come.
    const std::string& dialed() const { return dialed_; }

private:
    void send(std::string_view bytes) {
        while (!bytes.empty()) {
            ssize_t n = ::write(master_, bytes.data(), bytes.size());
            if (n > 0) bytes.remove_prefix(static_cast<std::size_t>(n));
            else if (n < 0 && errno != EINTR && errno != EAGAIN) return;
        }
    }

    int master_ = -1;
    int slave_ = -1;
    std::string path_;
    std::string line_;
    std::string dialed_;
};

void BM_CarrierWait(benchmark::State& state) {
    for (auto _ : state) {
        ScratchDir dir;
        FakeModem modem;
        PtyChild child(synclokBinary(), {"--com1=" + modem.path(), "--clock=virtual"}, dir.path());
        if (!child.waitFor("24 Hour Format", Clock::now() + 15s)) {
            state.SkipWithError("the main screen did not appear within 15 s");
            return;
        }
        child.pumpUntil(Clock::now() + 500ms);
        child.type("A");

        std::optional<Clock::time_point> dialAt;
        std::int64_t nsAtDial = -1;
        std::size_t outputAtDial = 0;
        auto onDial = [&] {
            dialAt = Clock::now();
            nsAtDial = cpuNanos(child.pid());
            outputAtDial = child.output().size();
        };
        auto serve = [&] { modem.serve(onDial); };

        // Set-up takes two commands of about 2 s each before the dial.
        child.pumpUntil(Clock::now() + 30s, [&] { return dialAt.has_value(); }, modem.fd(), serve);
        if (!dialAt) {
            state.SkipWithError("the program never dialed");
            return;
        }
        const char* notice = "Unable to Complete Call";
        const bool noticeSeen = [&] {
            auto seen = [&] { return child.output().find(notice, outputAtDial) != std::string::npos; };
            child.pumpUntil(*dialAt + kCarrierWaitLimit, seen, modem.fd(), serve);
            return seen();
        }();
        const auto endAt = Clock::now();
        const std::int64_t nsAtEnd = cpuNanos(child.pid());
        const long rssKiB = statusKiB(child.pid(), "VmRSS");

        // The notice stays 5 s, then the main screen comes back for the Esc.
        const std::size_t outputAtEnd = child.output().size();
        child.pumpUntil(Clock::now() + 10s,
                        [&] { return child.output().find("24 Hour Format", outputAtEnd) != std::string::npos; },
                        modem.fd(), serve);
        child.type("\x1b");
        const int status = child.finish(5s);

        const double seconds = std::chrono::duration<double>(endAt - *dialAt).count();
        const double cpuPercent = 100.0 * static_cast<double>(nsAtEnd - nsAtDial) / 1e9 / seconds;
        state.counters["cpu_percent"] = cpuPercent;
        state.counters["wait_s"] = seconds;
        state.counters["rss_MiB"] = static_cast<double>(rssKiB) / 1024.0;

        std::printf("carrier wait on %s (dialed \"%s\"): %.2f s until %s, CPU %.3f %% of one core, "
                    "VmRSS %.2f MiB; exit status %d\n",
                    modem.path().c_str(), modem.dialed().c_str(), seconds,
                    noticeSeen ? "the notice" : "the time limit (no notice seen)", cpuPercent,
                    static_cast<double>(rssKiB) / 1024.0, WIFEXITED(status) ? WEXITSTATUS(status) : -1);
        const bool ok = report("carrier wait CPU", cpuPercent, "% core", kCpuLimitPercent) && noticeSeen;
        std::printf("carrier wait: %s\n", ok ? "PASS" : "FAIL");
        if (!noticeSeen) state.SkipWithError("no \"Unable to Complete Call\" within 62 s of the dial");
    }
}

BENCHMARK(BM_CarrierWait)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
