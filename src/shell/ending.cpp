// The run's status and an unattended run's reason for ending.
#include "shell/ending.h"

#include <string>

#include "shell/program.h"

namespace synclok {

Next endRun(Program& p, int exitStatus) {
    p.state.exitStatus = exitStatus;
    return Next::End;
}

Next endUnattendedRun(Program& p, std::string_view notice) {
    p.state.resultLine = "clock not set: " + std::string(notice);
    p.closeAllFiles();
    return endRun(p, 1);
}

}  // namespace synclok
