// feed_probe: hands a time daemon samples of a known offset through the
// same platform feeds the program uses, so a test can check what the daemon
// makes of them without a modem or a call.
//
//   feed_probe [--chrony-sock=PATH] [--shm=UNIT] [--offset=SECONDS]
//              [--samples=N] [--interval=SECONDS]
//
// Each sample is "true time = system time + offset" at the moment it is
// sent (default offset +0.250 s, 20 samples, one a second). Prints one line
// per feed at the end, e.g.
//   fed 20 samples to chronyd at /tmp/x/sock, offset +0.250000 s
// and exits 1 with the reason on stderr when a feed fails.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "platform/chrony_sock.h"
#include "platform/ntp_shm.h"
#include "platform/runtime_error.h"
#include "platform/time_source.h"

namespace {

bool value(std::string_view arg, std::string_view name, std::string& out) {
    if (arg.substr(0, name.size()) != name) return false;
    out = std::string(arg.substr(name.size()));
    return true;
}

int usage(const char* why) {
    std::fprintf(stderr,
                 "feed_probe: %s\nusage: feed_probe [--chrony-sock=PATH] [--shm=UNIT] [--offset=SECONDS] "
                 "[--samples=N] [--interval=SECONDS]\n",
                 why);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::optional<std::string> sockPath;
    std::optional<int> shmUnit;
    double offset = 0.250;
    int samples = 20;
    double interval = 1.0;
    for (int i = 1; i < argc; ++i) {
        std::string v;
        const std::string_view a = argv[i];
        char* end = nullptr;
        if (value(a, "--chrony-sock=", v)) {
            sockPath = v;
        } else if (value(a, "--shm=", v)) {
            const long u = std::strtol(v.c_str(), &end, 10);
            if (v.empty() || *end || u < 0 || u > 255) return usage("--shm needs a unit 0 to 255");
            shmUnit = static_cast<int>(u);
        } else if (value(a, "--offset=", v)) {
            offset = std::strtod(v.c_str(), &end);
            if (v.empty() || *end) return usage("--offset needs seconds");
        } else if (value(a, "--samples=", v)) {
            const long n = std::strtol(v.c_str(), &end, 10);
            if (v.empty() || *end || n < 1 || n > 100000) return usage("--samples needs a count from 1");
            samples = static_cast<int>(n);
        } else if (value(a, "--interval=", v)) {
            interval = std::strtod(v.c_str(), &end);
            if (v.empty() || *end || interval < 0) return usage("--interval needs seconds");
        } else {
            return usage(("unknown argument " + std::string(a)).c_str());
        }
    }
    if (!sockPath && !shmUnit) return usage("give --chrony-sock, --shm or both");

    try {
        std::unique_ptr<synclok::ChronySockSender> sock;
        std::unique_ptr<synclok::NtpShmWriter> shm;
        if (sockPath) sock = std::make_unique<synclok::ChronySockSender>(*sockPath);
        if (shmUnit) shm = std::make_unique<synclok::NtpShmWriter>(*shmUnit);
        const synclok::RealWorldTime system;
        for (int i = 0; i < samples; ++i) {
            if (i > 0) std::this_thread::sleep_for(std::chrono::duration<double>(interval));
            const synclok::ReferenceSample s{system.nowMicros(), offset, synclok::LeapWarning::none};
            if (sock) sock->send(s);
            if (shm) shm->write(s);
        }
        if (sock) std::printf("fed %d samples to chronyd at %s, offset %+.6f s\n", samples, sockPath->c_str(), offset);
        if (shm) std::printf("fed %d samples to SHM unit %d, offset %+.6f s\n", samples, *shmUnit, offset);
    } catch (const synclok::RuntimeError& e) {
        std::fprintf(stderr, "feed_probe: %s\n", e.cause().c_str());
        return 1;
    }
    return 0;
}
