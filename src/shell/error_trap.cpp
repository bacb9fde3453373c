// The trap's routing table and its three notices.
#include "shell/error_trap.h"

#include <array>

#include "shell/ending.h"
#include "shell/shell.h"
#include "shell/text_forms.h"
#include "shell/timing.h"
#include "shell/waits.h"

namespace synclok {
namespace {
constexpr int kFatalCount = 4;
constexpr int kAnySite = -1;

// ---- Screen texts -------------------------------------------------------

// The fatal notice, on a cleared screen; the cause follows on row 16.
constexpr std::array<PlacedText, 2> kFatalNotice{{
    {12, kCentred, "MODEM NOT RESPONDING"},
    {14, kCentred, "Check Modem, Then Re-start SYNCLOK"},
}};
// The notice of a modem that took the dial command without a word. Its
// first line is also an automatic run's reason for either notice.
constexpr PlacedText kNotResponding{10, kCentred, "Modem not Responding"};
constexpr PlacedText kCheckAndRetry{12, kCentred, "Check Modem then Try Again"};
constexpr PlacedText kPressToResume{14, kCentred, "Press any key to Resume"};
// The generic report, at the cursor: the error's number and the site's
// follow each part.
constexpr std::string_view kReportError = "Error ";
constexpr std::string_view kReportSite = " occured, line ";

// What the trap does about an error.
enum class Action {
    Continue,            // step() returns false: the program goes on after the step
    JumpTo,              // to the row's continuation point
    EditAfterLoad,       // to the editor, or for an automatic run the missing-file notice
    ResetModem,          // a vanished device ends the call as a failed one; else sends the modem's reset, then continues
    CountDeviceFailure,  // hangs up and repeats the step, until the fourth of the run is fatal
    NoDialReaction,      // the "Modem not Responding" notice, then the main screen
    Reopen,              // reopens the modem channel and repeats the step, once
    Report,              // the generic report, and the run ends
    SaveRefused,         // the save fails and its caller offers it again
};

struct Route {
    int error;
    int site;  // or kAnySite
    Action action;
    Next next = Next::End;  // for JumpTo
};

// Read from the top; the first row for the error at its site, or at any
// site, decides. An error no row names gets the generic report.
constexpr Route kRoutes[] = {
    // No script file yet: the user is offered to make one.
    {kFileNotFound, kSiteExistenceTest, Action::JumpTo, Next::MissingFileScreen},
    // The existence test reports a file that is there this way: read it.
    {kFileExists, kSiteExistenceTest, Action::Continue},
    // Gone between the test and the read: the editor makes a new one; an
    // automatic run cannot edit and ends at the missing-file notice.
    {kFileNotFound, kSiteLoadSettings, Action::EditAfterLoad},
    // A script file that ends too early is damaged: it is kept aside, not
    // lost, and the missing-file screen says so.
    {kInputPastEnd, kSiteLoadSettings, Action::JumpTo, Next::KeepScriptFileAside},
    // A save's input/output error is the disk's, not the modem's: resetting
    // the modem would not help, and the user must hear of it.
    {kDeviceIoError, kSiteSaveSettings, Action::Report},
    {kDeviceIoError, kSiteCaptureSave, Action::Report},
    // A full disk, or a directory or file that refuses the save: the user
    // can make room or mend the rights and try again, so what was typed or
    // captured stays in memory.
    {kDiskFull, kSiteSaveSettings, Action::SaveRefused},
    {kPermissionDenied, kSiteSaveSettings, Action::SaveRefused},
    {kDiskFull, kSiteCaptureSave, Action::SaveRefused},
    {kPermissionDenied, kSiteCaptureSave, Action::SaveRefused},
    // A device that went away (a pulled USB adapter, a closed
    // pseudo-terminal) cannot take a reset: the call fails, naming it.
    // Line noise or a modem gone astray: reset it and carry on; the call's
    // own time-outs decide whether it still succeeds.
    {kDeviceIoError, kAnySite, Action::ResetModem},
    // A silent, faulty or busy device may recover: try again, but not for
    // ever.
    {kDeviceTimeout, kAnySite, Action::CountDeviceFailure},
    {kDeviceFault, kAnySite, Action::CountDeviceFailure},
    {kDeviceUnavailable, kAnySite, Action::CountDeviceFailure},
    // The channel is already open, and stays so: a redial uses it as it is.
    {kFileAlreadyOpen, kSiteOpenModem, Action::Continue},
    // The modem took the dial command without a word: the user checks it.
    {kNoDialReaction, kAnySite, Action::NoDialReaction},
    // The channel closed under the step: open it again and retry.
    {kFileNotOpen, kAnySite, Action::Reopen},
};

const Route* routeFor(int error, int site) {
    for (const Route& r : kRoutes)
        if (r.error == error && (r.site == site || r.site == kAnySite)) return &r;
    return nullptr;
}

// An automatic run's reason for standard output: the notice and, when the
// operating system gave one, its cause.
std::string withCause(std::string notice, const RuntimeError& e) {
    if (!e.cause().empty()) notice += ": " + e.cause();
    return notice;
}

// "Error  61  occured, line  5200": the number and the site in the
// program's numeric form.
std::string reportText(const RuntimeError& e, int site) {
    return std::string(kReportError) + numericText(e.number()) + std::string(kReportSite) + numericText(site);
}
}

bool ErrorTrap::handle(const RuntimeError& e, int site, int& consecutive52) {
    if (e.number() != kFileNotOpen) consecutive52 = 0;
    const Route* route = routeFor(e.number(), site);
    try {
        switch (route ? route->action : Action::Report) {
        case Action::Continue: return false;
        case Action::JumpTo: throw Jump{route->next};
        case Action::EditAfterLoad:
            throw Jump{recovery_.unattended() ? Next::MissingFileScreen : Next::EditorAfterLoad};
        case Action::ResetModem:
            if (recovery_.deviceVanished()) deviceGone();
            recovery_.resetModem();
            return false;
        case Action::CountDeviceFailure:
            recovery_.closeAllFiles();
            ++deviceFailures_;
            if (deviceFailures_ < kFatalCount) return true;
            fatalNotice(e);
        case Action::NoDialReaction: modemNotResponding();
        case Action::Reopen:
            // A second failure in a row for the same step, or nothing known
            // to reopen, is not the closed channel's doing.
            if (++consecutive52 > 1 || !recovery_.canReopen()) genericReport(e, site);
            recovery_.reopenModem();
            return true;
        case Action::SaveRefused:
            refusedSave_ = e;
            refusedSite_ = site;
            return false;
        case Action::Report: break;
        }
    } catch (const RuntimeError& inner) {
        failureInsideTrap(inner);
    }
    genericReport(e, site);
}

void ErrorTrap::fatalNotice(const RuntimeError& e) {
    ScreenBuffer& s = shell_.screen();
    setColours(s, kPlainColours);
    s.resetTextArea();
    s.clear();
    s.beep();
    for (const PlacedText& t : kFatalNotice) printPlaced(s, t);
    // Which of modem, cable or permissions to check is in the OS's words.
    if (!e.cause().empty()) printCentered(s, 16, e.cause().substr(0, 79));
    recovery_.closeAllFiles();
    installed_ = false;
    if (recovery_.unattended()) throw Jump{endUnattendedRun(shell_, withCause(std::string(kNotResponding.text), e))};
    throw Jump{endRun(shell_, 1)};
}

void ErrorTrap::modemNotResponding() {
    ScreenBuffer& s = shell_.screen();
    recovery_.closeAllFiles();
    s.clear();
    s.beep();
    printPlaced(s, kNotResponding);
    printPlaced(s, kCheckAndRetry);
    // Nobody would press the key: an automatic run counts this call as a
    // failed try, and tries again or ends as a failed dial does.
    if (recovery_.unattended()) {
        if (!recovery_.takeRedial()) throw Jump{endUnattendedRun(shell_, kNotResponding.text)};
        timedWait(shell_, waits::kNoticePause, true, 0);
        throw Jump{Next::MainScreenEntry};
    }
    printPlaced(s, kPressToResume);
    shell_.lastKey = waitForKey(shell_);
    throw Jump{Next::MainScreenEntry};
}

void ErrorTrap::printReport(const RuntimeError& e, int site) {
    ScreenBuffer& s = shell_.screen();
    const std::string report = reportText(e, site);
    // Like a BASIC PRINT, a report that does not fit the rest of the row
    // starts on a fresh one instead of breaking in two.
    if (s.column() > 1 && s.column() + static_cast<int>(report.size()) > kColumns + 1) s.print("", true);
    s.print(report, true);
    if (!e.cause().empty()) printAddedLine(s, e.cause());
}

void ErrorTrap::showRefusedSave() {
    if (refusedSave_) printReport(*refusedSave_, refusedSite_);
}

void ErrorTrap::genericReport(const RuntimeError& e, int site) {
    printReport(e, site);
    const std::string report = reportText(e, site);
    recovery_.closeAllFiles();
    installed_ = false;
    if (recovery_.unattended()) throw Jump{endUnattendedRun(shell_, withCause(report, e))};
    throw Jump{endRun(shell_, 1)};
}

void ErrorTrap::deviceGone() {
    recovery_.closeAllFiles();
    throw Jump{Next::DeviceDisconnected};
}

void ErrorTrap::failureInsideTrap(const RuntimeError& e) {
    // The device went while the trap was acting on another failure (a
    // reset sent to a modem that was just unplugged): still a failed call.
    if (e.number() == kDeviceIoError && recovery_.deviceVanished()) deviceGone();
    installed_ = false;
    recovery_.closeAllFiles();
    std::string message = "synclok: error " + std::to_string(e.number()) + " while handling an error";
    if (!e.cause().empty()) message += ": " + e.cause();
    shell_.ending.exitMessage = message;
    throw Jump{endRun(shell_, 3)};
}

}  // namespace synclok
