// The dialogue with the service once the carrier is up: the time signal
// for a time set, identification and sign-on for the information call.
#pragma once

#include <string_view>

#include "modem/call.h"

namespace synclok {

// Shows the connected banner and opens the phase the call is for: the
// time signal's framing window, or the identification.
Next serviceDialogue(Call c);
// Reads lines within the framing window that serviceDialogue opened until
// one may be a time line; hands it to the time set in the call's timeSignalLine.
Next timeSignalFraming(Call c);
// The information call's sign-on: waits for the prompt, identifies, and
// hands the call to the terminal once the service greets.
Next identification(Call c);
// Ends a failed call: end-of-transmission, then redial or Disconnected; an
// automatic run with no try left ends, naming notice (the failure shown).
Next endCall(Call c, std::string_view notice = "call failed");
// A call whose device vanished (the trap has closed the channel): the
// notice of the phase it ended in and the device's path; no redial.
Next deviceDisconnected(Call c);
// The notice of a time signal that did not come, then endCall.
Next timeSignalNotReceived(Call c);

}  // namespace synclok
