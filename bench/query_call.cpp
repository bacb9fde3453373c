// How long a --query call stays on the line: `synclok --no-screen --query
// --com1=PTY --carrier=text` (ten marks, the clock read and never set),
// with no terminal, against synclok-sim with the simulator's own ring and
// start delays, one call after another. The figures: the time from the
// carrier (the connected banner arriving on standard error, which the
// program writes when it sees the carrier) to the program's exit; how far
// each measured offset is from the simulator's true offset; and what a
// call costs in CPU, from its process start to its exit (wait4), less what
// the wrapper that takes the clock away costs on its own.
//
// Environment: SYNCLOK_BENCH_QUERY_CALLS (default 3) calls;
// SYNCLOK_BENCH_SERVICE=nist calls the simulator's NIST number
// (`--service=nist`) in place of the Naval Observatory's. The stated time
// follows from it (--budget prints it). synclok is $SYNCLOK_BIN or the one
// next to this benchmark; synclok-sim is the one next to synclok.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "harness.h"
#include "pty_child.h"
#include "settings/script_file.h"
#include "settings/settings.h"
#include "stats.h"
#include "unattended_run.h"

namespace {

namespace fs = std::filesystem;
namespace bench = synclok::bench;
using namespace std::chrono_literals;

constexpr double kTrueOffsetSeconds = 0.250;
constexpr double kRingDelaySeconds = 8;   // the simulator's defaults: a line like a real one
constexpr double kStartDelaySeconds = 3;
// The targets: carrier to the end of the call; the offset against the true
// one; the CPU of a call of ten marks, per service.
constexpr double kCarrierToEndLimitSeconds = 30;
constexpr double kOffsetErrorLimitMs = 0.5;
constexpr double kObservatoryCpuLimitMs = 15;
constexpr double kNistCpuLimitMs = 25;
// A call: the modem's set-up, the ring, then at most the limit.
constexpr int kCallLimitSeconds = 10 + static_cast<int>(kRingDelaySeconds + kCarrierToEndLimitSeconds) * 2;

int plannedCalls() {
    const char* v = std::getenv("SYNCLOK_BENCH_QUERY_CALLS");
    return std::max(1, v && *v ? std::atoi(v) : 3);
}

bool nistService() {
    const char* v = std::getenv("SYNCLOK_BENCH_SERVICE");
    return v && std::string(v) == "nist";
}

// The offset in the result line `offset +0.248111 s (...)`, or NaN.
double printedOffset(const std::string& out) {
    double offset = NAN;
    if (std::sscanf(out.c_str(), "offset %lf s", &offset) != 1) return NAN;
    return offset;
}

}  // namespace

int main(int argc, char** argv) {
    const int calls = plannedCalls();
    bench::startRun(argc, argv, "query_call", 20 + calls * kCallLimitSeconds);

    const fs::path synclok = bench::synclokBinary();
    const fs::path simulator = synclok.parent_path() / "synclok-sim";
    if (!fs::exists(synclok) || !fs::exists(simulator)) {
        bench::unmeasured("query call: not run (build synclok and synclok-sim first)");
        return bench::runStatus();
    }
    const fs::path scratch = bench::scratchRoot();
    std::ofstream(scratch / "KS360.DAT", std::ios::binary) << synclok::formatScriptFile(synclok::Settings{});

    bench::Simulator sim;
    bench::startSimulator(sim, simulator,
                          {"--calls=" + std::to_string(calls), "--true-offset=" + std::to_string(kTrueOffsetSeconds),
                           "--ring-delay=" + std::to_string(kRingDelaySeconds),
                           "--service-start-delay=" + std::to_string(kStartDelaySeconds)});
    if (sim.device.empty()) {
        bench::unmeasured("query call: synclok-sim named no device");
        return bench::runStatus();
    }
    std::fprintf(stderr, "query_call: %d calls through %s, ring %.0f s, start %.0f s\n", calls, sim.device.c_str(),
                 kRingDelaySeconds, kStartDelaySeconds);

    // What the wrapper costs on its own (a shell, and a second one under
    // capsh when run as root), so that the call's figure is the program's.
    std::vector<double> wrapperCpu;
    for (int i = 0; i < 3; ++i) {
        const bench::UnattendedRun run = bench::runUnattended({bench::withoutClock(), "true"}, scratch, std::chrono::seconds(10));
        if (run.exitStatus == 0) wrapperCpu.push_back(run.cpuSeconds * 1e3);
    }
    const double wrapperMs = wrapperCpu.empty() ? 0 : bench::median(wrapperCpu);

    const bool nist = nistService();
    std::vector<std::string> args{bench::withoutClock(), synclok.string(), "--no-screen", "--query", "--com1=" + sim.device,
                                  "--carrier=text"};
    if (nist) args.push_back("--service=nist");
    const std::string service = nist ? "NIST" : "Naval Observatory";
    std::vector<double> carrierToEnd, offsetError, cpuMs;
    int measured = 0;
    for (int i = 0; i < calls; ++i) {
        const bench::UnattendedRun run = bench::runUnattended(args, scratch, std::chrono::seconds(kCallLimitSeconds));
        const bool connected = run.hasLine("Connected to");
        const double offset = printedOffset(run.out);
        const double seconds = std::chrono::duration<double>(run.ended - run.lineAt("Connected to")).count();
        std::fprintf(stderr, "  call %d: exit %d, carrier to end %.1f s, cpu %.1f ms, load %s, %s", i + 1, run.exitStatus,
                     seconds, run.cpuSeconds * 1e3 - wrapperMs, bench::machineLoad().c_str(),
                     run.out.empty() ? "no result line\n" : run.out.c_str());
        if (!connected || run.exitStatus != 0 || std::isnan(offset)) continue;
        ++measured;
        carrierToEnd.push_back(seconds);
        offsetError.push_back(std::fabs(offset - kTrueOffsetSeconds) * 1e3);
        cpuMs.push_back(run.cpuSeconds * 1e3 - wrapperMs);
    }

    bench::verdict("query calls that measured", std::to_string(measured) + " of " + std::to_string(calls), "calls",
                   "every call", measured == calls);
    if (carrierToEnd.empty()) {
        bench::unmeasured("query call: no call measured");
        return bench::runStatus();
    }
    const std::string worstName =
        carrierToEnd.size() == 1 ? std::string("query call, carrier to end")
                                 : "query call, carrier to end (worst of " + std::to_string(carrierToEnd.size()) + ")";
    bench::report(worstName, bench::worst(carrierToEnd), "s", kCarrierToEndLimitSeconds);
    bench::inform("query call, carrier to end (median)", bench::median(carrierToEnd), "s");
    const std::string ofN = carrierToEnd.size() == 1 ? std::string() : " (worst of " + std::to_string(carrierToEnd.size()) + ")";
    bench::report("query offset from true offset" + ofN, bench::worst(offsetError), "ms", kOffsetErrorLimitMs);
    bench::report(service + " query of 10 marks, CPU per call" + ofN, bench::worst(cpuMs), "ms CPU",
                  nist ? kNistCpuLimitMs : kObservatoryCpuLimitMs);
    bench::inform(service + " query, CPU per call (median)", bench::median(cpuMs), "ms CPU");
    bench::inform("the clock-less wrapper's own CPU, taken off the above", wrapperMs, "ms CPU");
    return bench::runStatus();
}
