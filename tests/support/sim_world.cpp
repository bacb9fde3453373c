// The simulated platform wired into a Program.
#include "support/sim_world.h"

#include "flow/run.h"
#include "modem/dialogue.h"
#include "timeset/time_set.h"

#include <chrono>

namespace synclok::testing {

const std::string kDefaultScriptFile =
    "\"COM1:\"\r\n\" \"\r\n\"PLS IDENTIFY\"\r\n\"ATZ\"\r\n\"ATE1F1M1Q0V1S0=0\"\r\n\"ATDT1202\"\r\n"
    "\"CONNECT\"\r\n\"NO CARRIER\"\r\n2\r\n0\r\n";

std::int64_t utcMicros(int y, int mo, int d, int h, int mi, int s) {
    using namespace std::chrono;
    sys_days day{year{y} / month{unsigned(mo)} / std::chrono::day{unsigned(d)}};
    return (static_cast<std::int64_t>(day.time_since_epoch().count()) * 86400 + h * 3600 + mi * 60 + s) * kMicros;
}

SimWorld::SimWorld(std::int64_t start, double offsetSeconds, SerialPort* p)
    : time(start),
      utc(time, static_cast<std::int64_t>(offsetSeconds * 1e6)),
      port(p ? *p : modem),
      loop(time, screen, port, keys) {
    loop.setLimitSeconds(kLimitSeconds);
    // The simulator answers the numbers the program dials, as main wires it.
    const Settings settings;
    modem.setServices(settings.timeNumber, settings.infoNumber);
}

void SimWorld::writeScriptFile(const Settings& s) { files.files[std::string(kScriptFileName)] = formatScriptFile(s); }

std::string SimWorld::scriptFile() const {
    auto it = files.files.find(std::string(kScriptFileName));
    return it == files.files.end() ? std::string() : it->second;
}

Program& SimWorld::build(OwnParts own) {
    SerialPort& serial = own.port ? *own.port : port;
    EventLoop* events = own.loop;
    if (!events && own.port) {
        ownPortLoop_ = std::make_unique<SimLoop>(time, screen, serial, keys);
        ownPortLoop_->setLimitSeconds(kLimitSeconds);
        events = ownPortLoop_.get();
    }
    program = std::make_unique<Program>(
        Platform{screen, serial, own.clock ? *own.clock : utc, own.speaker ? *own.speaker : speaker, own.files ? *own.files : files,
                 events ? *events : loop, monotonic, &peers, realtime}, options.rules());
    return *program;
}

int SimWorld::run(const std::string& commandLine) {
    options.commandLine = commandLine;
    return synclok::run(build());
}

Next timeSetFromTheDialogue(Program& p) {
    Next n = serviceDialogue(p.call());
    while (n == Next::TimeSignalFraming || n == Next::SetClock)
        n = n == Next::SetClock ? setClockFromSignal(p.timeSetCall()) : timeSignalFraming(p.call());
    return n;
}

}  // namespace synclok::testing
