// A whole program on the simulated platform: fake time, a virtual computer
// clock, a screen read back cell by cell, scripted keys, in-memory files and
// a recording speaker. Scenarios build one, script keys, run, and look.
#pragma once

#include <memory>
#include <string>

#include "platform/files.h"
#include "platform/screen_buffer.h"
#include "platform/speaker.h"
#include "platform/time_source.h"
#include "settings/script_file.h"
#include "settings/settings.h"
#include "shell/program.h"
#include "sim/sim_loop.h"
#include "sim/sim_modem.h"

namespace synclok::testing {

// A serial device with nothing attached.
class NullPort : public SerialPort {
public:
    void open(const std::string&, const LineParameters&) override { open_ = true; ++opens; }
    void close() override { open_ = false; }
    bool isOpen() const override { return open_; }
    std::size_t waiting() override { return 0; }
    std::uint8_t readByte() override { return 0; }
    void write(std::string_view b) override { sent += b; }
    bool carrier() override { return false; }
    void pump() override {}
    std::string sent;
    int opens = 0;

private:
    bool open_ = false;
};

// The default settings file, byte for byte, as the editor writes it.
extern const std::string kDefaultScriptFile;

// Microseconds since the epoch of a UTC date and time.
std::int64_t utcMicros(int y, int mo, int d, int h, int mi, int s);

struct SimWorld {
    // start: true UTC time; offsetSeconds: how far the computer clock is
    // from it (positive = fast).
    explicit SimWorld(std::int64_t start = utcMicros(1991, 6, 15, 15, 30, 0), double offsetSeconds = 0,
                      SerialPort* port = nullptr);

    // Writes a script file of these settings (the defaults when none).
    void writeScriptFile(const Settings& s = Settings{});
    std::string scriptFile() const;

    // Runs the program to its end with this command line.
    int run(const std::string& commandLine = {});
    // Builds the program without running it, for tests of single steps.
    Program& build();

    FakeTime time;
    VirtualClock utc;
    ScreenBuffer screen;
    NullPort nullPort;
    SimModem modem{time};
    SerialPort& port;  // the simulated modem unless the test brings its own
    RecordingSpeaker speaker;
    MemoryFiles files;
    ScriptedKeys keys;
    SimLoop loop;
    Options options;
    std::unique_ptr<Program> program;
};

}  // namespace synclok::testing
