// The capture buffer and the capture file.
//
// While capture is on, the terminal hands every received character it shows
// to captureCharacter, which assembles lines and stores each completed one
// (with CR LF) in the buffer, up to kCaptureLines. When the terminal closes
// with lines stored, offerCaptureSave asks whether to keep them and writes
// "usnocap1.txt": a "Recorded - " header with the computer's time and date,
// then the stored lines as they are. The save is one atomic write behind its
// own site of the error trap, so a failure leaves an earlier capture file,
// and the script file, as they were. A full disk or a refusing directory
// or file gets the trap's notice under the question, which is asked again
// with the lines kept (Esc then gives them up too); any other failure ends
// in the generic report.
#pragma once

#include <string>
#include <string_view>

#include "shell/shell.h"
#include "terminal/terminal_state.h"

namespace synclok {

// The capture file's bare name in the current directory.
inline constexpr std::string_view kCaptureFileName = "usnocap1.txt";

// Adds one received character to the line being assembled; a carriage
// return stores the line, and a full buffer switches capture off with the
// bell and "Capture Buffer full" on the terminal screen.
void captureCharacter(Shell& sh, TerminalState& t, char ch);
// Asks whether to save the buffer and handles the answer: N clears it,
// Y writes the capture file; other keys are ignored. A refused save asks
// again.
void offerCaptureSave(Shell& sh, TerminalState& t);
// The capture file's bytes: the header for the given time of day (seconds
// since midnight) and date, then the stored lines.
std::string captureFileText(const CaptureState& capture, double timeOfDay, const ClockDate& date);

}  // namespace synclok
