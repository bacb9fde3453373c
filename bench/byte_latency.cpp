// How soon a byte from the modem reaches the program: a writer thread puts
// single bytes, 2 to 5 ms apart, on the master side of a pseudo-terminal;
// the reader is the program's own TtyPort on the slave, driven by the live
// event loop exactly as the waiting loops drive it (idle(), then look at
// waiting() and take the byte). The time from the write to the byte being
// taken is an upper bound of the time from its arrival on the descriptor,
// since it also holds the kernel's pty hand-over. A bare blocking reader on
// the same kind of pty shows that kernel share on this machine.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/curses_console.h"
#include "platform/live_loop.h"
#include "platform/time_source.h"
#include "platform/tty_port.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kBytes = 2000;
constexpr double kP99LimitMicros = 1000;
constexpr auto kRunLimit = 60s;

std::int64_t nowNanos() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// A pty pair; the slave's path is what the port opens.
struct PtyPair {
    PtyPair() {
        char name[256] = {};
        if (openpty(&master, &slave, name, nullptr, nullptr) != 0) throw std::runtime_error("openpty failed");
        path = name;
    }
    ~PtyPair() {
        ::close(master);
        ::close(slave);
    }
    int master = -1;
    int slave = -1;
    std::string path;
};

// Writes kBytes single bytes to fd at random 2-5 ms spacing, stamping
// each just before its write.
class Writer {
public:
    explicit Writer(int fd) : stamps_(kBytes) {
        thread_ = std::thread([this, fd] {
            std::mt19937 random(360);
            std::uniform_int_distribution<int> gapMicros(2000, 5000);
            for (int i = 0; i < kBytes && !stop_.load(); ++i) {
                std::this_thread::sleep_for(std::chrono::microseconds(gapMicros(random)));
                const char byte = static_cast<char>('A' + i % 26);
                stamps_[static_cast<std::size_t>(i)].store(nowNanos(), std::memory_order_release);
                while (::write(fd, &byte, 1) != 1) {
                }
            }
        });
    }
    ~Writer() {
        stop_ = true;
        thread_.join();
    }
    // When byte i was written.
    std::int64_t stamp(int i) const { return stamps_[static_cast<std::size_t>(i)].load(std::memory_order_acquire); }

private:
    std::vector<std::atomic<std::int64_t>> stamps_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

struct Summary {
    double medianMicros;
    double p99Micros;
    double maxMicros;
    int count;
};

Summary summarise(std::vector<double> micros) {
    std::sort(micros.begin(), micros.end());
    auto at = [&](double q) { return micros[static_cast<std::size_t>(q * static_cast<double>(micros.size() - 1))]; };
    return {at(0.5), at(0.99), micros.back(), static_cast<int>(micros.size())};
}

// Runs the writer against a reader; receive(seen) is one pass of the
// reader, calling seen() once per byte taken. Returns the latencies in µs.
std::vector<double> measure(int masterFd, const std::function<void(const std::function<void()>&)>& receive) {
    std::vector<double> micros;
    micros.reserve(kBytes);
    Writer writer(masterFd);
    const auto deadline = Clock::now() + kRunLimit;
    auto seen = [&] {
        const std::int64_t now = nowNanos();
        micros.push_back(static_cast<double>(now - writer.stamp(static_cast<int>(micros.size()))) / 1000.0);
    };
    while (static_cast<int>(micros.size()) < kBytes && Clock::now() < deadline) receive(seen);
    return micros;
}

void publish(benchmark::State& state, const Summary& s) {
    state.counters["median_us"] = s.medianMicros;
    state.counters["p99_us"] = s.p99Micros;
    state.counters["max_us"] = s.maxMicros;
    state.counters["bytes"] = s.count;
}

void BM_ByteToLineBuffer(benchmark::State& state) {
    for (auto _ : state) {
        PtyPair pty;
        synclok::TtyPort port;
        port.open(pty.path, synclok::LineParameters{});
        // Never started: no terminal is taken, and the loop polls the port alone.
        synclok::CursesConsole console;
        synclok::RealWorldTime world;
        synclok::LiveLoop loop(console, port, world);

        const auto micros = measure(pty.master, [&](const std::function<void()>& seen) {
            loop.idle();
            while (port.waiting() > 0) {
                port.readByte();
                seen();
            }
        });
        port.close();
        if (static_cast<int>(micros.size()) < kBytes) {
            state.SkipWithError("not every byte arrived in time");
            return;
        }
        const Summary s = summarise(micros);
        publish(state, s);
        std::printf("byte to line buffer through LiveLoop and TtyPort, %d bytes: median %.1f us, "
                    "99th percentile %.1f us, max %.1f us\n",
                    s.count, s.medianMicros, s.p99Micros, s.maxMicros);
        std::printf("RESULT|byte to line buffer, median|%.3f|us|-|INFO\n", s.medianMicros);
        std::fflush(stdout);
        const bool pass = s.p99Micros <= kP99LimitMicros;
        std::printf("RESULT|byte to line buffer, 99th percentile|%.3f|us|<= %g|%s\n", s.p99Micros, kP99LimitMicros,
                    pass ? "PASS" : "FAIL");
        std::printf("byte latency: %s\n", pass ? "PASS" : "FAIL");
    }
}

BENCHMARK(BM_ByteToLineBuffer)->Iterations(1)->Unit(benchmark::kSecond);

// For comparison, not a target: a reader that only blocks in poll() and
// reads, with nothing of the program in between.
void BM_BarePtyReader(benchmark::State& state) {
    for (auto _ : state) {
        PtyPair pty;
        termios raw{};
        tcgetattr(pty.slave, &raw);
        cfmakeraw(&raw);
        tcsetattr(pty.slave, TCSANOW, &raw);
        fcntl(pty.slave, F_SETFL, fcntl(pty.slave, F_GETFL) | O_NONBLOCK);

        const auto micros = measure(pty.master, [&](const std::function<void()>& seen) {
            pollfd p{pty.slave, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) return;
            char buf[64];
            ssize_t n = ::read(pty.slave, buf, sizeof buf);
            for (ssize_t i = 0; i < n; ++i) seen();
        });
        if (static_cast<int>(micros.size()) < kBytes) {
            state.SkipWithError("not every byte arrived in time");
            return;
        }
        const Summary s = summarise(micros);
        publish(state, s);
        std::printf("bare pty reader (reference), %d bytes: median %.1f us, 99th percentile %.1f us, max %.1f us\n",
                    s.count, s.medianMicros, s.p99Micros, s.maxMicros);
        std::printf("RESULT|bare pty reader (reference), 99th percentile|%.3f|us|-|INFO\n", s.p99Micros);
        std::fflush(stdout);
    }
}

BENCHMARK(BM_BarePtyReader)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
