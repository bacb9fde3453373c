// SYNCLOK's entry point: the command line, the wiring of the real or the
// simulated platform, and a clean end on every path.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/options.h"
#include "flow/program.h"
#include "flow/run.h"
#include "flow/run_output.h"
#include <unistd.h>

#include "platform/clock_peers.h"
#include "platform/clock_set_log.h"
#include "platform/curses_console.h"
#include "platform/files.h"
#include "platform/headless_loop.h"
#include "platform/live_loop.h"
#include "platform/plain_transcript.h"
#include "platform/read_only_clock.h"
#include "platform/monotonic_clock.h"
#include "platform/runtime_error.h"
#include "platform/signals.h"
#include "platform/speaker.h"
#include "platform/time_source.h"
#include "platform/tty_port.h"
#include "platform/uucp_lock.h"
#include "settings/settings.h"
#include "sim/sim_modem.h"

using namespace synclok;

namespace {

// The default settings file installed beside this program (PREFIX/bin and
// PREFIX/share/synclok), or the packaged one when this program runs from
// elsewhere (a build tree).
std::string shippedScriptFile(const std::string& packaged) {
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return packaged;
    const std::filesystem::path beside = self.parent_path().parent_path() / "share/synclok/KS360.DAT";
    return std::filesystem::exists(beside, ec) ? beside.string() : packaged;
}

}  // namespace

int main(int argc, char** argv) {
    Options options = parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    if (!options.error.empty()) {
        std::fputs(usageErrorText(options.error).c_str(), stderr);
        return 2;
    }
    if (options.help) {
        std::fputs(usage().c_str(), stdout);
        return 0;
    }
    if (options.version) {
        std::printf("synclok %s\n", SYNCLOK_VERSION);
        return 0;
    }

    // The world: true time, the computer's clock and the serial line.
    std::unique_ptr<WorldTime> world;
    if (options.simulate)
        world = std::make_unique<PacedWorldTime>(options.simTimeMicros ? *options.simTimeMicros
                                                                       : RealWorldTime{}.nowMicros());
    else
        world = std::make_unique<RealWorldTime>();
    auto offset = static_cast<std::int64_t>(options.simOffsetSeconds * 1e6);
    std::unique_ptr<UtcClock> computerClock;
    // Only a run on real hardware without --clock=virtual may set the
    // machine's clock.
    const bool systemClock = !options.simulate && !options.virtualClock;
    if (!systemClock)
        computerClock = std::make_unique<VirtualClock>(*world, offset);
    else
        computerClock = std::make_unique<SystemClock>();
    // A run that only measures is built on a clock that cannot be set, so
    // no fault on its way can step the machine's clock.
    std::unique_ptr<UtcClock> readOnly;
    if (options.measuresOnly()) {
        readOnly = std::make_unique<ReadOnlyClock>(*computerClock);
        computerClock.swap(readOnly);
    }
    std::unique_ptr<ClockSetLog> clockLog;
    if (!options.clockLogPath.empty()) {
        try {
            clockLog = std::make_unique<ClockSetLog>(*computerClock, options.clockLogPath);
        } catch (const RuntimeError& e) {
            std::fprintf(stderr, "synclok: %s\n", e.what());
            return 1;
        }
    }
    UtcClock& utc = clockLog ? static_cast<UtcClock&>(*clockLog) : *computerClock;
    // What the port has to say outside the screens (no lock file possible):
    // in the log at once without a screen, else once the terminal is back.
    std::string portNotices;
    auto portNotice = [&options, &portNotices](const std::string& text) {
        if (options.noScreen) {
            std::fputs(("synclok: " + text + "\n").c_str(), stderr);
            std::fflush(stderr);
        } else {
            portNotices += "synclok: " + text + "\n";
        }
    };
    std::unique_ptr<SerialPort> serial;
    if (options.simulate) {
        auto modem = std::make_unique<SimModem>(*world);
        // The simulator answers the numbers the program dials, on a line
        // like a real one: the service's own lag, and the delays asked for.
        const Settings settings;
        modem->setServices(settings.timeNumber, settings.infoNumber);
        modem->faults.time.onTimeOffsetMicros = kRealServiceLagMicros;
        modem->faults.lineDelay = std::llround(options.simLineDelayMs * 1000);
        modem->faults.jitter = std::llround(options.simJitterMs * 1000);
        serial = std::move(modem);
    } else {
        serial = std::make_unique<TtyPort>(std::chrono::seconds(2), kUucpLockDirectory, portNotice);
    }

    VtSpeaker vt;
    SilentSpeaker silent;
    Speaker& speaker = vt.isAvailable() ? static_cast<Speaker&>(vt) : silent;
    PosixFiles files(".");
    if (char* cwd = ::getcwd(nullptr, 0)) {
        options.workingDirectory = cwd;
        std::free(cwd);
    }
    options.defaultScriptFile = shippedScriptFile(options.defaultScriptFile);

    // The daemons and clocks beside the computer clock: only the system
    // clock has them. An SHM segment nobody made is refused here, before
    // any call.
    std::vector<std::unique_ptr<ReferenceFeed>> feeds;
    std::unique_ptr<ClockSurroundings> surroundings;
    ClockPeers peers;
    try {
        if (!options.chronySock.empty()) feeds.push_back(makeChronySockFeed(options.chronySock));
        if (options.shmUnit) feeds.push_back(makeNtpShmFeed(*options.shmUnit));
    } catch (const RuntimeError& e) {
        std::fprintf(stderr, "synclok: %s\n", e.cause().c_str());
        return 1;
    }
    for (auto& f : feeds) peers.feeds.push_back(f.get());
    if (systemClock) {
        surroundings = makeSystemClockSurroundings();
        peers.surroundings = surroundings.get();
    }

    installTerminationHandlers();
    // Without a screen the screens are built as always and only their
    // lines go out, to standard error; with one, the screen goes to the
    // terminal itself, so standard output is free for the result line,
    // whether to the terminal, a file or a pipe.
    std::unique_ptr<CursesConsole> live;
    std::unique_ptr<ScreenBuffer> plain;
    std::unique_ptr<PlainTranscript> transcript;
    std::unique_ptr<EventLoop> loop;
    if (options.noScreen) {
        plain = std::make_unique<ScreenBuffer>();
        transcript = std::make_unique<PlainTranscript>([](const std::string& line) {
            std::fputs((line + "\n").c_str(), stderr);
            std::fflush(stderr);
        });
        plain->setListener(transcript.get());
        loop = std::make_unique<HeadlessLoop>(*serial, *world);
        options.monochrome = true;
    } else {
        live = std::make_unique<CursesConsole>();
        try {
            live->start();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "synclok: %s\n", e.what());
            return 1;
        }
        // Even a failure nobody caught leaves the user a working terminal.
        static CursesConsole* liveConsole = live.get();
        std::set_terminate([] {
            liveConsole->stop(true);
            std::fputs("synclok: internal error\n", stderr);
            std::abort();
        });
        loop = std::make_unique<LiveLoop>(*live, *serial, *world);
        options.monochrome = !live->hasColours() || noColourRequested(std::getenv("NO_COLOR"));
    }
    ScreenBuffer& console = live ? static_cast<ScreenBuffer&>(*live) : *plain;
    // The clock the port stamps its bytes on: the tty's is the host's
    // monotonic clock, the built-in modem's the simulated world's time.
    HostMonotonicClock hostMonotonic;
    WorldMonotonicClock worldMonotonic(*world);
    const MonotonicClock& monotonic =
        options.simulate ? static_cast<const MonotonicClock&>(worldMonotonic) : hostMonotonic;
    Program program(Platform{console, *serial, utc, speaker, files, *loop, monotonic, &peers}, options);

    int status = 0;
    std::string failure;
    try {
        status = run(program);
    } catch (const Terminated& t) {
        status = 128 + t.signal;
    } catch (const std::exception& e) {
        failure = e.what();
        status = 3;
    }
    // DTR drops and the lock goes with the port, whatever ended the run.
    program.closeAllFiles();
    serial->close();
    if (live) {
        live->render();
        live->stop(program.shell.ending.keepScreenAtExit);
    }
    if (transcript) transcript->flush();
    const RunOutput output = runOutput(program.shell.ending, program.state.call.automaticMode,
                                       program.state.timeSet.clockSet || program.state.timeSet.measured ||
                                           program.state.call.notNeeded);
    std::fputs(portNotices.c_str(), stderr);
    std::fputs(output.err.c_str(), stderr);
    if (!failure.empty()) std::fprintf(stderr, "synclok: %s\n", failure.c_str());
    std::fputs(output.out.c_str(), stdout);
    return status;
}
