// The trap's rule table and its three notices.
#include "shell/error_trap.h"

#include "shell/ending.h"
#include "shell/program.h"
#include "shell/text_forms.h"
#include "shell/timing.h"

namespace synclok {
namespace {
constexpr int kFatalCount = 4;
// How long an automatic run shows "Modem not Responding" before it tries
// again, as long as a failed dial shows its notice.
constexpr int kNoticePause = 5;

// An automatic run's reason for standard output: the notice and, when the
// operating system gave one, its cause.
std::string withCause(std::string notice, const RuntimeError& e) {
    if (!e.cause().empty()) notice += ": " + e.cause();
    return notice;
}
}

bool ErrorTrap::handle(const RuntimeError& e, int site, int& consecutive52) {
    const int n = e.number();
    if (n != kFileNotOpen) consecutive52 = 0;
    try {
        // Rules 1 to 3: the script file's existence and its reading.
        if (n == kFileNotFound && site == kSiteExistenceTest) throw Jump{Next::MissingFileScreen};
        if (n == kFileExists && site == kSiteExistenceTest) return false;
        // An automatic run cannot edit: it ends at the missing-file notice.
        if (n == kFileNotFound && site == kSiteLoadSettings)
            throw Jump{p_.state.automaticMode ? Next::MissingFileScreen : Next::EditorAfterLoad};
        // Rule 4: an I/O error resets the modem and carries on. A save's
        // I/O error is the disk's, not the modem's: it gets the report.
        if (n == kDeviceIoError && site != kSiteSaveSettings && site != kSiteCaptureSave) {
            p_.modem.send("ATZ\r");
            return false;
        }
        // Rule 5: device failures are tried again until the fourth of the run.
        if (n == kDeviceTimeout || n == kDeviceFault || n == kDeviceUnavailable) {
            p_.closeAllFiles();
            ++deviceFailures_;
            if (deviceFailures_ < kFatalCount) return true;
            fatalNotice(e);
        }
        // Rule 6: the channel is already open and stays so.
        if (n == kFileAlreadyOpen && site == kSiteOpenModem) return false;
        // Rule 7.
        if (n == kNoDialReaction) modemNotResponding();
        // Rule 8: reopen the modem channel and try again, once per step.
        if (n == kFileNotOpen) {
            if (++consecutive52 > 1 || p_.state.deviceString.empty()) genericReport(e, site);
            p_.closeAllFiles();
            p_.modem.open(p_.state.deviceString);
            return true;
        }
        // Rule 9: a script file that ends too early is kept aside, not lost.
        if (n == kInputPastEnd && site == kSiteLoadSettings) throw Jump{Next::KeepScriptFileAside};
    } catch (const RuntimeError& inner) {
        failureInsideTrap(inner);
    }
    genericReport(e, site);
}

void ErrorTrap::fatalNotice(const RuntimeError& e) {
    ScreenBuffer& s = p_.screen();
    setColours(s, kPlainColours);
    s.resetTextArea();
    s.clear();
    s.beep();
    printCentered(s, 12, "MODEM NOT RESPONDING");
    printCentered(s, 14, "Check Modem, Then Re-start SYNCLOK");
    // Which of modem, cable or permissions to check is in the OS's words.
    if (!e.cause().empty()) printCentered(s, 16, e.cause().substr(0, 79));
    p_.closeAllFiles();
    installed_ = false;
    if (p_.state.automaticMode) throw Jump{endUnattendedRun(p_, withCause("Modem not Responding", e))};
    throw Jump{endRun(p_, 1)};
}

void ErrorTrap::modemNotResponding() {
    ScreenBuffer& s = p_.screen();
    p_.closeAllFiles();
    s.clear();
    s.beep();
    printCentered(s, 10, "Modem not Responding");
    printCentered(s, 12, "Check Modem then Try Again");
    // Nobody would press the key: an automatic run counts this call as a
    // failed try, and tries again or ends as a failed dial does.
    if (p_.state.automaticMode) {
        if (p_.state.redialsLeft <= 0) throw Jump{endUnattendedRun(p_, "Modem not Responding")};
        --p_.state.redialsLeft;
        timedWait(p_, kNoticePause, true, 0);
        throw Jump{Next::MainScreenEntry};
    }
    printCentered(s, 14, "Press any key to Resume");
    p_.state.lastKey = waitForKey(p_);
    throw Jump{Next::MainScreenEntry};
}

void ErrorTrap::genericReport(const RuntimeError& e, int site) {
    ScreenBuffer& s = p_.screen();
    std::string report = "Error " + numericText(e.number()) + " occured, line " + numericText(site);
    // Like a BASIC PRINT, a report that does not fit the rest of the row
    // starts on a fresh one instead of breaking in two.
    if (s.column() > 1 && s.column() + static_cast<int>(report.size()) > kColumns + 1) s.print("", true);
    s.print(report, true);
    if (!e.cause().empty()) s.print(e.cause(), true);
    p_.closeAllFiles();
    installed_ = false;
    if (p_.state.automaticMode) throw Jump{endUnattendedRun(p_, withCause(report, e))};
    throw Jump{endRun(p_, 1)};
}

void ErrorTrap::failureInsideTrap(const RuntimeError& e) {
    installed_ = false;
    p_.closeAllFiles();
    std::string message = "synclok: error " + std::to_string(e.number()) + " while handling an error";
    if (!e.cause().empty()) message += ": " + e.cause();
    p_.state.exitMessage = message;
    throw Jump{endRun(p_, 3)};
}

}  // namespace synclok
