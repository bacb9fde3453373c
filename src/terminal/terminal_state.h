// The manual terminal's state: its own cursor and the capture of what it
// receives. Both outlive a run of the terminal, so a later run goes on
// where the last one stopped and a capture can be saved at the close.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace synclok {

inline constexpr std::size_t kCaptureLines = 1000;

struct CaptureState {
    std::vector<std::string> lines;  // at most kCaptureLines, each ending CR LF
    std::string line;                // the line being assembled
};

struct TerminalState {
    CaptureState capture;
    bool captureOn = false;
    // The terminal's cursor; 0 before its first run.
    int row = 0;
    int column = 0;
};

}  // namespace synclok
