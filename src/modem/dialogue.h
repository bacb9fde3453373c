// The dialogue with the service once the carrier is up: the time signal
// for a time set, identification and sign-on for the information call.
#pragma once

#include <string_view>

#include "shell/program.h"

namespace synclok {

// The characters a time-signal line may hold.
inline constexpr std::string_view kTimeSignalCharacters{"0123456789UTC \r\n"};

// Shows the connected banner and talks to the service until a hand-over
// or a failure.
Next serviceDialogue(Program& p);
// Ends a failed call: end-of-transmission, then redial or Disconnected; an
// automatic run with no try left ends, naming notice (the failure shown).
Next endCall(Program& p, std::string_view notice = "call failed");
// True when a framed line holds only time-signal characters.
bool timeSignalCharactersOnly(std::string_view line);
// The notice of a time signal that did not come, then endCall.
Next timeSignalNotReceived(Program& p);

}  // namespace synclok
