// Launch, the title screen and the start-up sequence.
#include "flow/startup.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "modem/dial.h"
#include "settings/script_file.h"
#include "shell/ending.h"
#include "shell/text_forms.h"
#include "shell/timing.h"
#include "shell/waits.h"
#include "terminal/capture.h"

namespace synclok {

namespace {

// What Ctrl-S shows while the title screen waits.
constexpr double kTitlePauseValue = 1990031760;
constexpr std::string_view kMakerNotice = "Written for Linux terminals - free to use and share";
constexpr std::string_view kKeptByAnother = "no call: the clock is kept synchronized by another source";

// The banner: SYNCLOK in block letters, '#' full block, '+' medium shade.
constexpr std::string_view kBanner[7] = {
    " ##### #     # #     #  #####  #        #####  #    # ",
    "#+    + #   #  ##    # #+    # #       #+    # #   #  ",
    "#+       # #   # #   # #+      #       #+    # #  #   ",
    " #####    #    #  #  # #+      #       #+    # ###    ",
    "     +#   #    #   # # #+      #       #+    # #  #   ",
    "#    +#   #    #    ## #+    # #       #+    # #   #  ",
    " #####    #    #     #  #####  #######  #####  #    # ",
};

std::string framed(std::string_view inside) {
    std::string row = "\xBA";
    row += inside;
    row += "\xBA";
    return row;
}

}  // namespace

void drawTitleScreen(ScreenBuffer& s) {
    auto line = [&](const std::string& columns3to76) { s.print("  " + columns3to76, true); };
    line(repeated('\xC9', 38) + repeated('\xBB', 36));
    line(framed(repeated('\xB0', 72)));
    line(framed(repeated('\xB1', 72)));
    for (int i = 0; i < 3; ++i) line(framed(repeated(' ', 72)));
    // The letters centred inside the frame, well within columns 6 to 73.
    const std::size_t left = (72 - kBanner[0].size()) / 2;
    std::string shadow(72, ' ');
    for (const auto& bannerRow : kBanner) {
        std::string inside(72, ' ');
        for (std::size_t i = 0; i < bannerRow.size(); ++i) {
            char c = bannerRow[i];
            if (c == '#') inside[left + i] = '\xDB';
            if (c == '+') inside[left + i] = '\xB1';
        }
        line(framed(inside));
    }
    // The shadow under the letters: a medium shade one column right of
    // every full block on the bottom row of the letters.
    for (std::size_t i = 0; i < kBanner[6].size(); ++i)
        if (kBanner[6][i] == '#') shadow[left + 1 + i] = '\xB1';
    line(framed(shadow));
    line(framed(repeated(' ', 72)));
    line(framed(repeated(' ', 36) + "3.60" + repeated(' ', 32)));
    line(framed(repeated(' ', 72)));
    line(repeated('\xC8', 39) + repeated('\xBC', 35));
    line(repeated('\xB1', 74));
    line(repeated('\xB0', 74));
    printCentered(s, 22, "Sets System Time from U.S. Naval Observatory Time");
    printCentered(s, 23, kMakerNotice);
}

// main has already refused every word that is not made of the letters
// alone, so a device path or "status" never gets here to start a time set.
void readCommandLine(CallState& call, std::string_view commandLine) {
    std::string upper(commandLine);
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    if (upper.find('A') != std::string::npos) call.automaticMode = true;
    if (upper.find('R') != std::string::npos) call.armRedials(10);
}

namespace {

// --if-unsynchronized: a backup that dials only when the kernel says no
// other source keeps the system clock. Only the system clock has a kernel
// state; a clock kept in memory is nobody else's, so its run calls.
bool keptByAnotherSource(const Program& p) {
    if (!p.rules.ifUnsynchronized || !p.platform.peers || !p.platform.peers->surroundings) return false;
    return p.platform.peers->surroundings->keptSynchronized();
}

}  // namespace

Next programStart(Program& p) {
    Shell& sh = p.shell;
    p.closeAllFiles();
    p.resetState();
    sh.colours = colourScheme(p.rules.monochrome);
    ScreenBuffer& s = sh.screen();
    setColours(s, sh.colours.normal);
    s.resetTextArea();
    s.clear();
    // Without a screen its lines are a log, and the title is no event.
    if (!p.rules.noScreen) drawTitleScreen(s);
    p.state.call.automaticMode = false;
    p.state.call.armRedials(0);
    readCommandLine(p.state.call, p.rules.letters);
    // Without R, a list of dial commands is still tried to its end.
    if (p.state.call.redialsLeft == 0) p.state.call.armRedials(listRedials(p.rules));
    if (p.rules.impliesAutomatic()) p.state.call.automaticMode = true;
    // A save killed half-way could not remove its temporary file; this run
    // does, before it saves anything itself.
    sh.files.removeStaleTemporaries(std::string(kScriptFileName));
    sh.files.removeStaleTemporaries(std::string(kCaptureFileName));
    sh.trap.install();
    useSettings(sh, p.state.settings, Settings{});
    if (keptByAnotherSource(p)) {
        p.state.call.notNeeded = true;
        sh.ending.result.outcome = RunOutcome::Skipped;
        sh.ending.result.error = std::string(kKeptByAnother);
        return endRun(sh, 0);
    }
    return Next::StartupSequence;
}

Next startupSequence(Shell& sh, Settings& settings) {
    // The existence test reports through the trap: "exists" continues here,
    // "not found" goes to the missing-file screen.
    sh.trap.step(kSiteExistenceTest, [&] {
        if (sh.files.exists(std::string(kScriptFileName))) throw RuntimeError(kFileExists);
        throw RuntimeError(kFileNotFound);
    });
    loadSettings(sh, settings);
    timedWait(sh, waits::kTitlePause, true, kTitlePauseValue);
    return Next::CaptureReset;
}

Next captureReset(TerminalState& terminal) {
    terminal.captureOn = false;
    terminal.capture = CaptureState{};
    return Next::MainScreenEntry;
}

Next exitCleanly(Shell& sh) {
    sh.closeAllFiles();
    sh.ending.keepScreenAtExit = false;
    ScreenBuffer& s = sh.screen();
    setColours(s, kPlainColours);
    s.resetTextArea();
    s.clear();
    return endRun(sh, 0);
}

int programEnd(Shell& sh) {
    sh.screen().locate(1, 1);
    sh.screen().showCursor(true);
    return sh.ending.exitStatus;
}

}  // namespace synclok
