// The main screen: live clocks, the seconds ruler, the date, the options
// and the configuration panel; and the entry through which calls return.
#pragma once

#include <string>

#include "modem/call_state.h"
#include "settings/settings.h"
#include "shell/shell.h"
#include "terminal/terminal_state.h"

namespace synclok {

struct DateTexts {
    std::string year, month, day, weekday;
};

// Dials at once in automatic mode or with a redial pending; otherwise
// shows the screen and dispatches its key.
Next mainScreenEntry(Shell& sh, CallState& call, TerminalState& terminal, const Settings& settings);
// Shows the screen until A, G, M, R or Esc; returns that key in capitals.
std::string runMainScreen(Shell& sh, const Settings& settings, int countdownFlag);
void drawOptionsBox(Shell& sh);
void drawConfigPanel(Shell& sh, const Settings& settings, bool sound, bool soundLineOnly, int countdownFlag);
DateTexts readDateTexts(Shell& sh);
// Ticks: 1 for seconds 15, 30 and 45, 2 for second 0, else the plain tick.
void playTone(Shell& sh, int toneNumber);

// The 12-hour text of the instant that text24 (shell/text_forms.h) shows,
// always 11 characters.
std::string clockText12(int h, const std::string& text24);

// The three maker lines at the foot of the screen.
extern const std::string_view kMakerLines[3];

}  // namespace synclok
