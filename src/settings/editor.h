// The settings editor: three screens over the editable fields, then the
// save.
#pragma once

#include <string>
#include <string_view>

#include "settings/settings.h"
#include "shell/shell.h"

namespace synclok {

struct FieldParameters {
    int maxLength = 1;
    std::string_view promptText;
    std::string_view allowedCharacters;
    bool upperCase = false;
    bool acceptOnFull = false;
};

// Reads one field value from the keyboard at the cursor, over an entry bar
// the caller has prepared. Empty means "no change".
std::string fieldInput(Shell& sh, FieldParameters& params);
// Runs the editor; afterLoad enters after its reading of the script file.
Next settingsEditor(Shell& sh, Settings& settings, bool afterLoad);

}  // namespace synclok
