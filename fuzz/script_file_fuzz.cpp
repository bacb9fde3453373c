// Fuzzes the script-file reader over arbitrary bytes: it either raises one
// of the two errors a damaged file may give, or yields settings whose every
// item is capped, and settings written out read back as they were.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.h"
#include "platform/runtime_error.h"
#include "settings/script_file.h"
#include "settings/settings.h"

using namespace synclok;

namespace {

const std::string Settings::*const kTexts[] = {
    &Settings::serialDevice, &Settings::idString,     &Settings::idPrompt,        &Settings::wakeUpString,
    &Settings::setUpString,  &Settings::dialString,   &Settings::connectResponse, &Settings::noCarrierResponse,
};

// A text the writer can quote and the reader gets back unchanged.
bool writable(const std::string& text) {
    return text.find_first_of(std::string_view("\"\0\x1a", 3)) == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The program never reads more of the file than this.
    if (size > kMaxScriptFileSize) size = kMaxScriptFileSize;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    Settings s;
    try {
        parseScriptFile(bytes, s);
    } catch (const RuntimeError& e) {
        FUZZ_CHECK(e.number() == kInputPastEnd || e.number() == kNoMatchingCase);
        return 0;
    }
    bool roundTrip = true;
    for (auto member : kTexts) {
        FUZZ_CHECK((s.*member).size() <= kMaxItemLength);
        roundTrip = roundTrip && writable(s.*member);
    }
    FUZZ_CHECK(s.timeStandard >= 0 && s.timeStandard <= 8);
    FUZZ_CHECK(s.countdownDelay >= -32768 && s.countdownDelay <= 32767);
    FUZZ_CHECK(s.timeStandardName == timeStandardAt(s.timeStandard).name);
    if (!roundTrip) return 0;

    Settings again;
    parseScriptFile(formatScriptFile(s), again);
    for (auto member : kTexts) FUZZ_CHECK(again.*member == s.*member);
    FUZZ_CHECK(again.timeStandard == s.timeStandard);
    FUZZ_CHECK(again.countdownDelay == s.countdownDelay);
    return 0;
}
