// Lookup in the time-standard table.
#include "settings/settings.h"

#include "platform/runtime_error.h"

namespace synclok {

const TimeStandard& timeStandardAt(int index) {
    if (index < 0 || index >= static_cast<int>(kTimeStandards.size()))
        throw RuntimeError(kNoMatchingCase);
    return kTimeStandards[static_cast<std::size_t>(index)];
}

}  // namespace synclok
