// What a run prints once the terminal has been given back.
#include "flow/run_output.h"

namespace synclok {

RunOutput runOutput(const State& state) {
    RunOutput output;
    if (!state.exitMessage.empty()) output.err += state.exitMessage + "\n";
    // A run that began unattended and was stopped by the user (Esc in a
    // wait) carried on as an interactive one and is no longer automatic.
    if (state.call.automaticMode && !state.resultLine.empty())
        (state.clockSet ? output.out : output.err) += state.resultLine + "\n";
    return output;
}

}  // namespace synclok
