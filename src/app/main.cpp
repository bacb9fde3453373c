// SYNCLOK's entry point: the command line, the wiring of the real or the
// simulated platform, and a clean end on every path.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <functional>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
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

// ---- The clock ----------------------------------------------------------

// True time, the computer's clock over it and, asked for, the log of its
// sets. Only a run on real hardware without --clock=virtual may set the
// machine's clock.
struct Clock {
    std::unique_ptr<WorldTime> world;
    bool system = false;
    std::unique_ptr<UtcClock> computer;
    std::unique_ptr<UtcClock> beneathReadOnly;
    std::unique_ptr<ClockSetLog> log;

    UtcClock& utc() { return log ? static_cast<UtcClock&>(*log) : *computer; }
};

// Throws RuntimeError when the clock log cannot be written.
void buildClock(const Options& options, Clock& clock) {
    if (options.simulate)
        clock.world = std::make_unique<PacedWorldTime>(options.simTimeMicros ? *options.simTimeMicros
                                                                             : RealWorldTime{}.nowMicros());
    else
        clock.world = std::make_unique<RealWorldTime>();
    clock.system = !options.simulate && !options.virtualClock;
    if (!clock.system)
        clock.computer =
            std::make_unique<VirtualClock>(*clock.world, static_cast<std::int64_t>(options.simOffsetSeconds * 1e6));
    else
        clock.computer = std::make_unique<SystemClock>();
    // A run that only measures is built on a clock that cannot be set, so
    // no fault on its way can step the machine's clock.
    if (options.measuresOnly()) {
        clock.beneathReadOnly = std::make_unique<ReadOnlyClock>(*clock.computer);
        clock.computer.swap(clock.beneathReadOnly);
    }
    if (!options.clockLogPath.empty()) clock.log = std::make_unique<ClockSetLog>(*clock.computer, options.clockLogPath);
}

// ---- The platform -------------------------------------------------------

// What the platform has to say of the run's set-up: at once without a
// screen, whose log is standard error; with one, after the terminal is
// back, and only what could not be had.
struct SetupNotes {
    const RunLog log;
    std::string afterScreen;
    std::function<void(const std::string&)> note;

    explicit SetupNotes(bool noScreen) {
        if (noScreen) note = [this](const std::string& line) { log.write("synclok: " + line); };
        else note = [this](const std::string& line) { afterScreen += "synclok: " + line + "\n"; };
    }
    SetupNotes(const SetupNotes&) = delete;
    SetupNotes& operator=(const SetupNotes&) = delete;
};

// The built-in modem answers the numbers the program dials, on a line like
// a real one: the delays asked for, and the services on it as the real ones.
std::unique_ptr<SerialPort> buildSerial(const Options& options, WorldTime& world, const SetupNotes& notes) {
    if (!options.simulate)
        return std::make_unique<TtyPort>(kTtyWriteTimeout, portLatencyRulesHere(options.noScreen ? notes.note : nullptr),
                                         kUucpLockDirectory, notes.note);
    auto modem = std::make_unique<SimModem>(world);
    const Settings settings;
    modem->setServices(settings.timeNumber, settings.infoNumber);
    setBuiltInLine(modem->faults, std::llround(options.simLineDelayMs * 1000), std::llround(options.simJitterMs * 1000));
    return modem;
}

// Where the program runs from and which settings file it ships.
void placeFiles(RunRules& rules) {
    if (char* cwd = ::getcwd(nullptr, 0)) {
        rules.workingDirectory = cwd;
        std::free(cwd);
    }
    rules.defaultScriptFile = shippedScriptFile(rules.defaultScriptFile);
}

// Without a screen the screens are built as always and only their lines go
// out, to standard error; with one, the screen goes to the terminal itself,
// so standard output is free for the result line, whether to the terminal,
// a file or a pipe.
struct Screen {
    std::unique_ptr<CursesConsole> live;
    std::unique_ptr<ScreenBuffer> plain;
    std::unique_ptr<PlainTranscript> transcript;
    std::unique_ptr<EventLoop> loop;

    ScreenBuffer& console() { return live ? static_cast<ScreenBuffer&>(*live) : *plain; }
};

// Throws what the terminal's start threw.
void buildScreen(RunRules& rules, const RunLog& log, SerialPort& serial, WorldTime& world, Screen& screen) {
    if (rules.noScreen) {
        screen.plain = std::make_unique<ScreenBuffer>();
        screen.transcript = std::make_unique<PlainTranscript>([&log](const std::string& line) { log.write(line); });
        screen.plain->setListener(screen.transcript.get());
        screen.loop = std::make_unique<HeadlessLoop>(serial, world);
        rules.monochrome = true;
        return;
    }
    screen.live = std::make_unique<CursesConsole>();
    screen.live->start();
    // Even a failure nobody caught leaves the user a working terminal.
    static CursesConsole* liveConsole = screen.live.get();
    std::set_terminate([] {
        liveConsole->stop(true);
        std::fputs("synclok: internal error\n", stderr);
        std::abort();
    });
    screen.loop = std::make_unique<LiveLoop>(*screen.live, serial, world);
    rules.monochrome = !screen.live->hasColours() || noColourRequested(std::getenv("NO_COLOR"));
}

// ---- The feeds ----------------------------------------------------------

// The daemons and clocks beside the computer clock: only the system clock
// has them.
struct Feeds {
    std::vector<std::unique_ptr<ReferenceFeed>> feeds;
    std::unique_ptr<ClockSurroundings> surroundings;
    ClockPeers peers;
};

// Throws RuntimeError for an SHM segment nobody made or a socket nobody
// reads, before any call.
void buildFeeds(const Options& options, bool systemClock, Feeds& f) {
    if (!options.chronySock.empty()) f.feeds.push_back(makeChronySockFeed(options.chronySock));
    if (options.shmUnit) f.feeds.push_back(makeNtpShmFeed(*options.shmUnit));
    for (auto& feed : f.feeds) f.peers.feeds.push_back(feed.get());
    if (systemClock) {
        f.surroundings = makeSystemClockSurroundings();
        f.peers.surroundings = f.surroundings.get();
    }
}

// ---- The program --------------------------------------------------------

// The rows text takes when written to fd, a line longer than the screen
// wrapping onto more: none unless fd is a terminal.
int linesOnTerminal(const std::string& text, int fd) {
    if (text.empty() || !::isatty(fd)) return 0;
    int rows = 0;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        rows += std::max<int>(1, static_cast<int>((end - at + kColumns - 1) / kColumns));
        at = end + 1;
    }
    return rows;
}

// How the run ended, beyond the program's own ending.
struct RunStop {
    int status = 0;
    std::string failure;
    std::string signal;
};

// The run ends as stopped by signal, whatever it had found; an outcome it
// already had stays its result.
void stoppedBy(Program& program, RunStop& stop, int signal) {
    stop.status = 128 + signal;
    stop.signal = signalName(signal);
    RunResult& result = program.shell.ending.result;
    if (result.outcome == RunOutcome::None) {
        result.outcome = RunOutcome::Failed;
        result.error = "stopped by " + stop.signal;
    }
}

// A signal no wait saw: it came during the last steps of the run or the
// final hang-up, which are not waits that look for one.
void noteUnseenSignal(Program& program, RunStop& stop) {
    if (stop.signal.empty())
        if (const int signal = pendingSignal(); signal != 0) stoppedBy(program, stop, signal);
}

RunStop runProgram(Program& program) {
    RunStop stop;
    try {
        stop.status = run(program);
    } catch (const Terminated& t) {
        stoppedBy(program, stop, t.signal);
    } catch (const std::exception& e) {
        stop.failure = e.what();
        stop.status = 3;
        if (program.shell.ending.result.outcome == RunOutcome::None)
            recordFailure(program.shell, "internal error: " + stop.failure);
    }
    return stop;
}

// Puts the port and the terminal back and reports the run: the notes and
// the log on standard error, the result line on standard output. Returns
// the exit status.
int finishRun(Program& program, const Options& options, SerialPort& serial, Screen& screen, const Clock& clock,
              const SetupNotes& notes, RunStop stop) {
    // DTR drops and the lock goes with the port, whatever ended the run.
    program.closeAllFiles();
    serial.close();
    noteUnseenSignal(program, stop);
    int status = stop.status;
    if (clock.log)
        status = noteClockLogNotWritten(program.shell.ending, status, program.state.call.automaticMode,
                                        clock.log->failure());
    const RunOutput output = runOutput(program.shell.ending, program.state.call.automaticMode, options.json);
    std::string err = notes.afterScreen + output.err;
    if (!stop.failure.empty()) err += "synclok: " + stop.failure + "\n";
    // A run stopped from outside says so, so its log does not just end.
    if (!stop.signal.empty()) err += "synclok: stopped by " + stop.signal + "\n";
    if (screen.live) {
        screen.live->render();
        // The kept screen leaves room for the lines that follow it on the
        // terminal, so they do not scroll its top row (the banner) away.
        screen.live->stop(program.shell.ending.keepScreenAtExit, linesOnTerminal(output.out, STDOUT_FILENO) +
                                                                     linesOnTerminal(err, STDERR_FILENO));
    }
    if (screen.transcript) screen.transcript->flush();
    // Without a screen standard error is the run's log, each line stamped.
    if (options.noScreen) notes.log.writeLines(err);
    else std::fputs(err.c_str(), stderr);
    // A result nobody could read is a run that did not report: a script
    // must not take the clock for set.
    if (!output.out.empty() && !writeStandardOutput("synclok", output.out) && status == 0) status = 1;
    return status;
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

    Clock clock;
    try {
        buildClock(options, clock);
    } catch (const RuntimeError& e) {
        // A log the program may not write needs its administrator before
        // any call is worth making.
        return endBeforeRun(options, e.what(), kExitConfig);
    }
    SetupNotes notes(options.noScreen);
    std::unique_ptr<Realtime> realtime;
    if (!options.simulate && !options.noRealtime)
        realtime = std::make_unique<SchedulingForMarks>(linuxSchedulerCalls(), notes.note);
    const std::unique_ptr<SerialPort> serial = buildSerial(options, *clock.world, notes);
    VtSpeaker vt;
    SilentSpeaker silent;
    Speaker& speaker = vt.isAvailable() ? static_cast<Speaker&>(vt) : silent;
    PosixFiles files(".");
    RunRules rules = options.rules();
    placeFiles(rules);

    Feeds feeds;
    try {
        buildFeeds(options, clock.system, feeds);
    } catch (const RuntimeError& e) {
        // The daemon may be starting up, or restarting: worth a later try.
        return endBeforeRun(options, e.cause(), kExitFailed);
    }

    installTerminationHandlers();
    Screen screen;
    try {
        buildScreen(rules, notes.log, *serial, *clock.world, screen);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "synclok: %s\n", e.what());
        return 1;
    }
    // The clock the port stamps its bytes on: the tty's is the host's
    // monotonic clock, the built-in modem's the simulated world's time.
    HostMonotonicClock hostMonotonic;
    WorldMonotonicClock worldMonotonic(*clock.world);
    const MonotonicClock& monotonic =
        options.simulate ? static_cast<const MonotonicClock&>(worldMonotonic) : hostMonotonic;
    Program program(Platform{screen.console(), *serial, clock.utc(), speaker, files, *screen.loop, monotonic,
                             &feeds.peers, realtime.get()},
                    std::move(rules));
    const RunStop stop = runProgram(program);
    return finishRun(program, options, *serial, screen, clock, notes, stop);
}
