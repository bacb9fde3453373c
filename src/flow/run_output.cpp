// What a run prints once the terminal has been given back.
#include "flow/run_output.h"

namespace synclok {

RunOutput runOutput(const RunEnding& ending, bool automatic, bool clockSet) {
    RunOutput output;
    if (!ending.exitMessage.empty()) output.err += ending.exitMessage + "\n";
    // A run that began unattended and was stopped by the user (Esc in a
    // wait) carried on as an interactive one and is no longer automatic.
    if (automatic && !ending.resultLine.empty())
        (clockSet ? output.out : output.err) += ending.resultLine + "\n";
    return output;
}

int noteClockLogNotWritten(RunEnding& ending, int status, bool automatic, const std::string& reason) {
    if (reason.empty()) return status;
    const std::string text = "clock log not written: " + reason;
    if (automatic && !ending.resultLine.empty()) {
        ending.resultLine += "; " + text;
    } else {
        if (!ending.exitMessage.empty()) ending.exitMessage += "\n";
        ending.exitMessage += "synclok: " + text;
    }
    return status == 0 ? 1 : status;
}

}  // namespace synclok
