// Opening the modem channel, setting up the modem and dialing the service.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "modem/call.h"
#include "platform/serial_port.h"
#include "shell/run_rules.h"

namespace synclok {

// The device string: the port name followed by the line parameters, the
// default service's line (the Naval Observatory's 1200 bit/s 7E1) unless others are given.
std::string formDeviceString(const std::string& serialDevice);
std::string formDeviceString(const std::string& serialDevice, const LineParameters& params);
// The redials a list of --dial commands brings without R: one for each
// command after the first, so that each is tried once.
std::int16_t listRedials(const RunRules& rules);
// What the dial in progress sends: a command of the --dial list for a time
// set (in turn, by the try), else the service's number after the settings'
// dial string; nothing when the service has no number for the call.
std::optional<std::string> commandToDial(Call c);
// Opens the channel and sends the wake-up and set-up strings; raises 24
// through the trap when the modem stays silent.
void openModem(Call c);
// Dials numberToDial and waits for carrier, with the redial policy.
Next dialService(Call c);
// Beep, channel closed, no more redials, back to the main screen.
Next stoppedByUser(Call c);

}  // namespace synclok
