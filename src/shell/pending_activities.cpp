// Placeholders for the activities still being built: each returns to the
// main-screen entry.
#include "modem/dial.h"
#include "terminal/terminal.h"

namespace synclok {



}  // namespace synclok
