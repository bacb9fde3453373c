// The screen shown when there is no usable script file: create it or
// leave; and the keeping aside of a damaged one, which leads there.
#pragma once

#include "shell/shell.h"

namespace synclok {

Next missingFileScreen(Shell& sh, bool& scriptFileKeptAside, bool unattended);
// Moves a damaged script file aside to the backup name, so it is not lost
// and a new one can be made; the missing-file screen then says so.
Next keepScriptFileAside(Shell& sh, bool& scriptFileKeptAside);

}  // namespace synclok
