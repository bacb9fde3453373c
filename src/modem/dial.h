// Opening the modem channel, setting up the modem and dialing the service.
#pragma once

#include "modem/call.h"

namespace synclok {

// The device string: the port name followed by the fixed line parameters.
std::string formDeviceString(const std::string& serialDevice);
// Opens the channel and sends the wake-up and set-up strings; raises 24
// through the trap when the modem stays silent.
void openModem(Call c);
// Dials numberToDial and waits for carrier, with the redial policy.
Next dialService(Call c);
// Beep, channel closed, no more redials, back to the main screen.
Next stoppedByUser(Call c);

}  // namespace synclok
