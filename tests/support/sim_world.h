// A whole program on the simulated platform: fake time, a virtual computer
// clock, a screen read back cell by cell, scripted keys, in-memory files and
// a recording speaker. Scenarios build one, script keys, run, and look.
//
// This is the one place a simulated Program is put together: the tests, and
// the fuzz targets (which link this file without GoogleTest), hand in what
// they bring of their own (a scripted port, a loop that watches the screen,
// a silent speaker) and take the world's parts for the rest.
#pragma once

#include <memory>
#include <string>

#include "app/options.h"
#include "flow/program.h"
#include "platform/files.h"
#include "platform/monotonic_clock.h"
#include "platform/screen_buffer.h"
#include "platform/speaker.h"
#include "platform/time_source.h"
#include "settings/script_file.h"
#include "settings/settings.h"
#include "sim/sim_loop.h"
#include "sim/sim_modem.h"

namespace synclok::testing {

// The default settings file, byte for byte, as the editor writes it.
extern const std::string kDefaultScriptFile;

// Microseconds since the epoch of a UTC date and time.
std::int64_t utcMicros(int y, int mo, int d, int h, int mi, int s);

// The parts a test brings of its own; each one left out is the world's.
struct OwnParts {
    SerialPort* port = nullptr;  // with no loop given, the world makes one on this port
    EventLoop* loop = nullptr;
    Speaker* speaker = nullptr;
    Files* files = nullptr;
    UtcClock* clock = nullptr;  // in place of utc, e.g. a clock-set log over it
};

struct SimWorld {
    // A whole program on this world runs at most this much fake time: a
    // test that passes it has found a hang.
    static constexpr double kLimitSeconds = 3600;

    // start: true UTC time; offsetSeconds: how far the computer clock is
    // from it (positive = fast); port: a device of the test's own in place
    // of the simulated modem, for the whole life of the world (one that
    // needs the world's time is handed to build() instead).
    explicit SimWorld(std::int64_t start = utcMicros(1991, 6, 15, 15, 30, 0), double offsetSeconds = 0,
                      SerialPort* port = nullptr);

    // Writes a script file of these settings (the defaults when none).
    void writeScriptFile(const Settings& s = Settings{});
    std::string scriptFile() const;

    // Runs the program to its end with this command line.
    int run(const std::string& commandLine = {});
    // Builds the program without running it, for tests of single steps
    // and for runs on parts of the test's own.
    Program& build(OwnParts own = {});

    FakeTime time;
    VirtualClock utc;
    // Every simulated port stamps its bytes on the world time.
    WorldMonotonicClock monotonic{time};
    ScreenBuffer screen;
    SimModem modem{time};
    SerialPort& port;  // the simulated modem unless the test brings its own
    RecordingSpeaker speaker;
    MemoryFiles files;
    ScriptedKeys keys;
    SimLoop loop;
    Options options;
    // Feeds and clock surroundings the time set may reach: none unless a
    // test puts recorders here.
    ClockPeers peers;
    // What the waits for marks ask real-time priority of: none unless a
    // test puts a recorder here.
    Realtime* realtime = nullptr;
    std::unique_ptr<Program> program;

private:
    std::unique_ptr<SimLoop> ownPortLoop_;  // the loop on a port the test brought
};

// A call already connected on p, from the service dialogue through the
// time set's framing and set: the move it goes on to from there.
Next timeSetFromTheDialogue(Program& p);

// The result line of the world's run, as an unattended run ends on it.
inline std::string resultOf(SimWorld& w) { return w.program->shell.ending.resultLine(); }

}  // namespace synclok::testing
