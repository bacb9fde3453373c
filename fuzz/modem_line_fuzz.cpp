// Fuzzes the two readers of the telephone line over arbitrary byte streams
// on fake time: the line reader the dialogue uses, and the manual
// terminal's receive processing with capture. Neither may hang, spin or
// grow without bound; a line is never longer than the reader's cap, the
// terminal shows only accepted characters inside its own area, and a
// capture file holds only whole accepted lines.
//
// Input: one byte of options (bit 0 burst arrival, bits 1-5 the reader's
// allowed silence less 1 in seconds, bit 6 capture on from the start, bit 7
// a start ten seconds before midnight), then the stream of fuzz_rig.h. In
// the line reader a key event is Esc; in the terminal it is Alt-C.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "fuzz_rig.h"
#include "modem/line.h"
#include "shell/text_forms.h"
#include "terminal/capture.h"
#include "terminal/terminal.h"

using namespace synclok;
using namespace synclok::fuzz;

namespace {

constexpr std::int64_t kBeforeMidnight = 677'030'390LL * kMicros;  // 1991-06-15 23:59:50 UTC
constexpr std::string_view kDevice = "COM1:1200,e,7,1,rs,cs,ds,asc";

// Schedules one key for each event time, then the extra keys after the end.
void scheduleKeys(ScriptedKeys& keys, const Timeline& t, const std::string& key) {
    std::int64_t last = 0;
    for (std::int64_t at : t.keyEvents) {
        keys.after(static_cast<double>(at - last) / 1e6, key);
        last = at;
    }
}

void readLines(const Timeline& t, bool midnight, int silence) {
    Rig r(t, midnight ? kBeforeMidnight : Rig::kStart);
    Program& p = r.program;
    p.shell.trap.install();
    p.modem.open(std::string(kDevice));
    scheduleKeys(r.keys, t, std::string(1, key::kEsc));
    // Every call takes a byte or a key, or waits out (nearly) its silence.
    const std::size_t bound = t.bytes.size() + t.keyEvents.size() +
                              static_cast<std::size_t>(t.end / (std::max(silence - 1, 1) * kMicros)) + 3;
    for (std::size_t calls = 0;; ++calls) {
        FUZZ_CHECK(calls <= bound);
        const ModemLine read = readModemLine(p.call(), silence);
        const std::string& line = read.text;
        FUZZ_CHECK(line.size() <= kMaxLineLength + 1);
        FUZZ_CHECK(line.find('\n') == std::string::npos);
        const std::size_t cr = line.find('\r');
        FUZZ_CHECK(cr == std::string::npos || cr == line.size() - 1);
        // Only a carriage return completes a line, and it ends it.
        FUZZ_CHECK((cr != std::string::npos) == (read.completed() && !line.empty()));
        FUZZ_CHECK(!read.escaped() || line.empty());
        if (r.port.drained() && r.keys.empty() && line.empty()) break;
    }
}

// Rows 1 to 24 hold nothing but glyphs the line may put there.
void checkTerminalArea(const ScreenBuffer& s, std::string_view accepted) {
    for (int row = 1; row < kRows; ++row)
        for (int column = 1; column <= kColumns; ++column) {
            const char g = static_cast<char>(s.cell(row, column).glyph);
            FUZZ_CHECK(static_cast<unsigned char>(g) >= ' ' && accepted.find(g) != std::string_view::npos);
        }
}

void checkCaptureFile(const std::string& text, std::string_view accepted) {
    FUZZ_CHECK(text.rfind("Recorded - ", 0) == 0);
    std::size_t pos = text.find("\r\n");
    FUZZ_CHECK(pos != std::string::npos);
    pos += 2;
    std::size_t lines = 0;
    while (pos < text.size()) {
        const std::size_t end = text.find("\r\n", pos);
        FUZZ_CHECK(end != std::string::npos);
        for (std::size_t i = pos; i < end; ++i) {
            FUZZ_CHECK(text[i] != '\n' && text[i] != '\b' && text[i] != '\r');
            FUZZ_CHECK(accepted.find(text[i]) != std::string_view::npos);
        }
        pos = end + 2;
        ++lines;
    }
    FUZZ_CHECK(lines >= 1 && lines <= kCaptureLines);
}

void runTerminalOver(const Timeline& t, bool midnight, bool captureOn) {
    Rig r(t, midnight ? kBeforeMidnight : Rig::kStart);
    Program& p = r.program;
    State& st = p.state;
    st.terminal.captureOn = captureOn;
    p.shell.trap.install();
    p.modem.open(std::string(kDevice));
    scheduleKeys(r.keys, t, key::extended(key::kAltC));
    const std::int64_t last = t.keyEvents.empty() ? 0 : t.keyEvents.back();
    r.keys.look(static_cast<double>(t.end - last) / 1e6 + 1.0, [&] {
        FUZZ_CHECK(r.port.drained());
        FUZZ_CHECK(st.terminal.row >= 1 && st.terminal.row < kRows);
        FUZZ_CHECK(st.terminal.column >= 1 && st.terminal.column <= kColumns);
        FUZZ_CHECK(st.terminal.capture.lines.size() <= kCaptureLines);
        checkTerminalArea(r.screen, kAcceptedCharacters);
    });
    r.keys.after(0, std::string(1, key::kEsc));
    r.keys.when("(Y/N)", "Y");
    FUZZ_CHECK(runTerminal(p.terminalSession()) == Next::StartupSequence);
    FUZZ_CHECK(!p.modem.isOpen());
    auto saved = r.files.files.find(std::string(kCaptureFileName));
    FUZZ_CHECK((saved != r.files.files.end()) == !st.terminal.capture.lines.empty());
    if (saved != r.files.files.end()) checkCaptureFile(saved->second, kAcceptedCharacters);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::uint8_t options = data[0];
    const bool burst = options & 0x01;
    const int silence = 1 + ((options >> 1) & 0x1F);
    const bool captureOn = options & 0x40;
    const bool midnight = options & 0x80;
    const Timeline t = parseTimeline(data + 1, size - 1, burst);
    readLines(t, midnight, silence);
    runTerminalOver(t, midnight, captureOn);
    return 0;
}
