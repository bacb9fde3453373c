// The run's status and an unattended run's reason for ending.
#include "shell/ending.h"

#include <string>

#include "shell/shell.h"

namespace synclok {

Next endRun(Shell& sh, int exitStatus) {
    sh.ending.exitStatus = exitStatus;
    return Next::End;
}

Next endUnattendedRun(Shell& sh, std::string_view notice) {
    sh.ending.resultLine = "clock not set: " + std::string(notice);
    sh.closeAllFiles();
    return endRun(sh, 1);
}

}  // namespace synclok
