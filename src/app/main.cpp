// SYNCLOK's entry point: the command line, the wiring of the real or the
// simulated platform, and a clean end on every path.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <functional>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/options.h"
#include "flow/program.h"
#include "flow/run.h"
#include "flow/run_output.h"
#include "shell/ending.h"

#include <string.h>
#include <unistd.h>

#include "platform/clock_peers.h"
#include "platform/clock_set_log.h"
#include "platform/curses_console.h"
#include "platform/files.h"
#include "platform/headless_loop.h"
#include "platform/live_loop.h"
#include "platform/plain_transcript.h"
#include "platform/read_only_clock.h"
#include "platform/realtime.h"
#include "platform/monotonic_clock.h"
#include "platform/runtime_error.h"
#include "platform/signals.h"
#include "platform/standard_output.h"
#include "platform/speaker.h"
#include "platform/time_source.h"
#include "platform/tty_port.h"
#include "platform/uucp_lock.h"
#include "settings/settings.h"
#include "sim/sim_modem.h"

using namespace synclok;

namespace {

// The end of a run that stopped before its start: the cause on standard
// error and, asked for, the failed result on standard output.
int endBeforeRun(const Options& options, const std::string& cause, int status) {
    if (options.noScreen) RunLog().write("synclok: " + cause);
    else std::fprintf(stderr, "synclok: %s\n", cause.c_str());
    if (options.json) {
        RunResult result;
        result.service = options.service;
        result.outcome = RunOutcome::Failed;
        result.error = cause;
        writeStandardOutput("synclok", resultJson(result));
    }
    return status;
}

std::string signalName(int signal) {
    const char* abbreviation = ::sigabbrev_np(signal);
    return abbreviation ? std::string("SIG") + abbreviation : "signal " + std::to_string(signal);
}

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
        return kExitUsage;
    }
    if (options.help || options.version) {
        const std::string text = options.help ? usage() : std::string("synclok ") + SYNCLOK_VERSION + "\n";
        return writeStandardOutput("synclok", text) ? 0 : 1;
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
            // A log the program may not write needs its administrator
            // before any call is worth making.
            return endBeforeRun(options, e.what(), kExitConfig);
        }
    }
    UtcClock& utc = clockLog ? static_cast<UtcClock&>(*clockLog) : *computerClock;
    // What the platform has to say of the run's set-up: at once without a
    // screen, whose log is standard error; with one, after the terminal is
    // back, and only what could not be had.
    std::string notesAfterScreen;
    const RunLog log;
    const auto sayNow = [&log](const std::string& line) { log.write("synclok: " + line); };
    std::function<void(const std::string&)> note = sayNow;
    if (!options.noScreen) note = [&notesAfterScreen](const std::string& line) {
        notesAfterScreen += "synclok: " + line + "\n";
    };
    std::unique_ptr<Realtime> realtime;
    if (!options.simulate && !options.noRealtime)
        realtime = std::make_unique<SchedulingForMarks>(linuxSchedulerCalls(), note);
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
        serial = std::make_unique<TtyPort>(kTtyWriteTimeout, portLatencyRulesHere(options.noScreen ? note : nullptr),
                                           kUucpLockDirectory, note);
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
        // The daemon may be starting up, or restarting: worth a later try.
        return endBeforeRun(options, e.cause(), kExitFailed);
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
        transcript = std::make_unique<PlainTranscript>([&log](const std::string& line) { log.write(line); });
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
    Program program(Platform{console, *serial, utc, speaker, files, *loop, monotonic, &peers, realtime.get()},
                    options);

    int status = 0;
    std::string failure;
    std::string stopSignal;
    try {
        status = run(program);
    } catch (const Terminated& t) {
        status = 128 + t.signal;
        stopSignal = signalName(t.signal);
        RunResult& result = program.shell.ending.result;
        if (result.outcome == RunOutcome::None) {
            result.outcome = RunOutcome::Failed;
            result.error = "stopped by " + stopSignal;
        }
    } catch (const std::exception& e) {
        failure = e.what();
        status = 3;
        if (program.shell.ending.result.outcome == RunOutcome::None) recordFailure(program.shell, "internal error: " + failure);
    }
    // DTR drops and the lock goes with the port, whatever ended the run.
    program.closeAllFiles();
    serial->close();
    if (live) {
        live->render();
        live->stop(program.shell.ending.keepScreenAtExit);
    }
    if (transcript) transcript->flush();
    if (clockLog)
        status = noteClockLogNotWritten(program.shell.ending, status, program.state.call.automaticMode,
                                        clockLog->failure());
    const RunOutput output = runOutput(program.shell.ending, program.state.call.automaticMode, options.json);
    std::string err = notesAfterScreen + output.err;
    if (!failure.empty()) err += "synclok: " + failure + "\n";
    // A run stopped from outside says so, so its log does not just end.
    if (!stopSignal.empty()) err += "synclok: stopped by " + stopSignal + "\n";
    // Without a screen standard error is the run's log, each line stamped.
    if (options.noScreen) log.writeLines(err);
    else std::fputs(err.c_str(), stderr);
    // A result nobody could read is a run that did not report: a script
    // must not take the clock for set.
    if (!output.out.empty() && !writeStandardOutput("synclok", output.out) && status == 0) status = 1;
    return status;
}
