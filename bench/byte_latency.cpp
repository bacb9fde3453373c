// How soon a byte from the modem reaches the program: a writer thread puts
// single bytes, 2 to 5 ms apart, on the master side of a pseudo-terminal;
// the reader is the program's own TtyPort on the slave, driven by the live
// event loop exactly as the waiting loops drive it (idle(), then look at
// waiting() and take the byte). The console is started on a terminal of
// its own and every byte taken is drawn on it, as the terminal screen does,
// so each pass renders before it waits, as in the program. The time from
// the write to the byte being taken is an upper bound of the time from its
// arrival on the descriptor, since it also holds the kernel's pty
// hand-over. A bare blocking reader on the same kind of pty shows that
// kernel share on this machine.
//
// The console needs a controlling terminal, so that measurement runs in a
// child on a pty (the benchmark drains what it draws); the latencies come
// back through a pipe.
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
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"
#include "platform/curses_console.h"
#include "platform/live_loop.h"
#include "platform/time_source.h"
#include "platform/tty_port.h"
#include "pty_child.h"
#include "stats.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kBytes = 2000;
constexpr double kP99LimitMicros = 1000;
constexpr auto kRunLimit = 60s;
// Each of the two measurements takes about 7 s and is cut off at kRunLimit.
constexpr int kBudgetSeconds = 150;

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
    synclok::bench::Tail tail;
    double maxMicros;
    int count;
};

Summary summarise(const std::vector<double>& micros) {
    return {synclok::bench::median(micros), synclok::bench::tail(micros), synclok::bench::worst(micros),
            static_cast<int>(micros.size())};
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
    state.counters["tail_us"] = s.tail.value;
    state.counters["max_us"] = s.maxMicros;
    state.counters["bytes"] = s.count;
}

// In the child: the port on a pty pair of its own, read by the live loop
// with the console started on the child's terminal. Returns the latencies.
std::vector<double> measureThroughLiveLoop() {
    PtyPair pty;
    synclok::TtyPort port;
    port.open(pty.path, synclok::LineParameters{});
    synclok::CursesConsole console;
    console.start();
    synclok::RealWorldTime world;
    synclok::LiveLoop loop(console, port, world);
    const auto micros = measure(pty.master, [&](const std::function<void()>& seen) {
        loop.idle();
        while (port.waiting() > 0) {
            const char byte = static_cast<char>(port.readByte());
            seen();
            // Drawn as the terminal draws what it receives; the next pass renders it.
            console.print(std::string_view(&byte, 1));
        }
    });
    console.stop(false);
    port.close();
    return micros;
}

void BM_ByteToLineBuffer(benchmark::State& state) {
    for (auto _ : state) {
        int results[2];
        if (::pipe(results) != 0) {
            synclok::bench::unmeasured(state, "pipe failed");
            return;
        }
        synclok::testing::PtyChild child(25, 80, [&] {
            ::close(results[0]);
            const std::vector<double> micros = measureThroughLiveLoop();
            const auto* bytes = reinterpret_cast<const char*>(micros.data());
            std::size_t left = micros.size() * sizeof(double);
            while (left > 0) {
                const ssize_t n = ::write(results[1], bytes, left);
                if (n <= 0) return 1;
                bytes += n;
                left -= static_cast<std::size_t>(n);
            }
            return 0;
        });
        ::close(results[1]);
        std::string received;
        auto take = [&] {
            char buffer[4096];
            ssize_t n;
            while ((n = ::read(results[0], buffer, sizeof buffer)) > 0) received.append(buffer, static_cast<std::size_t>(n));
        };
        fcntl(results[0], F_SETFL, fcntl(results[0], F_GETFL) | O_NONBLOCK);
        child.pumpUntil(Clock::now() + kRunLimit + 15s, [&] { return !child.running(); }, results[0], take);
        const int status = child.finish(std::chrono::milliseconds(2000));
        take();
        ::close(results[0]);
        std::vector<double> micros(received.size() / sizeof(double));
        std::memcpy(micros.data(), received.data(), micros.size() * sizeof(double));
        if (!child.started() || synclok::testing::exitCode(status) != 0) {
            synclok::bench::unmeasured(state, "the live loop's measurement did not finish (exit status " +
                                                  std::to_string(synclok::testing::exitCode(status)) + ")");
            return;
        }
        if (static_cast<int>(micros.size()) < kBytes) {
            synclok::bench::unmeasured(state, "not every byte arrived in time");
            return;
        }
        const Summary s = summarise(micros);
        publish(state, s);
        std::printf("byte to line buffer through LiveLoop and TtyPort, %d bytes, %llu bytes drawn on the console's "
                    "terminal: median %.1f us, %s %.1f us, max %.1f us\n",
                    s.count, static_cast<unsigned long long>(child.bytesRead()), s.medianMicros, s.tail.name.c_str(),
                    s.tail.value, s.maxMicros);
        synclok::bench::inform("byte to line buffer, median", s.medianMicros, "us");
        const bool pass =
            synclok::bench::report("byte to line buffer, " + s.tail.name, s.tail.value, "us", kP99LimitMicros);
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
            synclok::bench::unmeasured(state, "not every byte reached the bare reader in time");
            return;
        }
        const Summary s = summarise(micros);
        publish(state, s);
        std::printf("bare pty reader (reference), %d bytes: median %.1f us, %s %.1f us, max %.1f us\n", s.count,
                    s.medianMicros, s.tail.name.c_str(), s.tail.value, s.maxMicros);
        synclok::bench::inform("bare pty reader (reference), " + s.tail.name, s.tail.value, "us");
    }
}

BENCHMARK(BM_BarePtyReader)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

SYNCLOK_BENCH_MAIN("byte_latency", kBudgetSeconds)
