// Fuzzes the editor's field input over arbitrary key sequences: whatever
// is typed, the result is "no change", Esc, an extended key the caller may
// act on, or an entry no longer than the field that holds only the field's
// characters (in capitals where the field asks for them).
//
// Input: one byte for the field (bits 0-1 its character set, bit 2 capitals,
// bit 3 accept-on-full, bits 4-7 picking its length), then the keys: a zero
// byte and the next byte make an extended key, any other byte is one key.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "fuzz_rig.h"
#include "settings/editor.h"
#include "shell/text_forms.h"

using namespace synclok;
using namespace synclok::fuzz;

namespace {

constexpr std::string_view kCharacterSets[] = {"12", "0123456789", "YNyn", ""};
constexpr int kLengths[] = {1, 1, 2, 3, 5, 8, 10, 20, 39, 40, 41, 60, 70, 79, 80, 1};
constexpr int kFirstReturnedScanCode = 17;
constexpr int kLastReturnedScanCode = 83;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > 4096) return 0;
    const std::uint8_t options = data[0];
    std::string_view allowed = kCharacterSets[options & 0x03];
    if (allowed.empty()) allowed = kAcceptedCharacters;
    FieldParameters params;
    params.maxLength = kLengths[options >> 4];
    params.promptText = "Enter new string..(Return for no change)";
    params.allowedCharacters = allowed;
    params.upperCase = options & 0x04;
    params.acceptOnFull = options & 0x08;

    Rig r;
    ScreenBuffer& s = r.screen;
    for (std::size_t i = 1; i < size; ++i) {
        if (data[i] == 0 && i + 1 < size) {
            s.pushKey(key::extended(data[++i]));
        } else {
            s.pushKey(std::string(1, static_cast<char>(data[i])));
        }
    }
    // Return ends every entry that the keys did not end.
    s.pushKey(std::string(1, key::kReturn));
    s.locate(25, 1);
    const std::string result = fieldInput(r.program.shell, params);

    FUZZ_CHECK(!params.acceptOnFull);  // cleared on every way out
    if (result.size() == 1 && result[0] == key::kEsc) return 0;
    if (key::isExtended(result)) {
        const int scan = static_cast<unsigned char>(result[1]);
        FUZZ_CHECK(scan >= kFirstReturnedScanCode && scan <= kLastReturnedScanCode);
        return 0;
    }
    FUZZ_CHECK(result.size() <= static_cast<std::size_t>(kLengths[options >> 4]));
    for (char c : result) {
        FUZZ_CHECK(c != 0 && allowed.find(c) != std::string_view::npos);
        if (options & 0x04) FUZZ_CHECK(!(c >= 'a' && c <= 'z'));
    }
    // The cursor stays on the screen however much was typed and erased.
    FUZZ_CHECK(s.row() >= 1 && s.row() <= kRows && s.column() >= 1 && s.column() <= kColumns);
    return 0;
}
