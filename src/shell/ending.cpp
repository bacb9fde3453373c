// The run's status and an unattended run's reason for ending.
#include "shell/ending.h"

#include <string>

#include "shell/shell.h"

namespace synclok {

Next endRun(Shell& sh, int exitStatus) {
    sh.ending.exitStatus = exitStatus;
    return Next::End;
}

std::string_view failurePrefix(const Options& options) {
    if (options.query) return "offset not measured: ";
    if (options.measuresOnly()) return "not fed: ";
    return "clock not set: ";
}

Next endUnattendedRun(Shell& sh, std::string_view notice) {
    sh.ending.resultLine = std::string(failurePrefix(sh.options)) + std::string(notice);
    sh.closeAllFiles();
    return endRun(sh, 1);
}

}  // namespace synclok
