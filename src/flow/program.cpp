// The program's parts, wired together, and the modem channel's recoveries
// the trap asks for.
#include "flow/program.h"

namespace synclok {

Program::Program(Platform platformIn, RunRules rulesIn)
    : platform(platformIn),
      rules(std::move(rulesIn)),
      clock(platform.utc),
      modem(platform.serial),
      shell(platform.console, platform.loop, platform.speaker, platform.files, clock, platform.monotonic, rules,
            *this) {
    shell.realtime = platform.realtime;
    modem.setDevicePaths(rules.com1, rules.com2);
}

void Program::resetState() {
    state = State{};
    shell.colours = kColourDisplay;
    shell.lastKey.clear();
    shell.resetEnding();
}

void Program::closeAllFiles() {
    modem.close();
    state.call.carrierSeen = false;  // closing hangs up
    state.call.carrierUp = false;
}

void Program::resetModem() { modem.send("ATZ\r"); }

bool Program::canReopen() const { return !state.call.deviceString.empty(); }

void Program::reopenModem() {
    closeAllFiles();
    modem.open(state.call.deviceString);
}

bool Program::deviceVanished() const { return modem.vanished(); }

bool Program::unattended() const { return state.call.automaticMode; }

bool Program::takeRedial() {
    if (state.call.redialsLeft <= 0) return false;
    --state.call.redialsLeft;
    return true;
}

}  // namespace synclok
