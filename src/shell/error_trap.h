// The error trap: one place that turns every run-time error into the
// program's next move.
//
// A step is one platform call or one raise, wrapped in step(site, fn). The
// trap looks the error up in its routing table by number and site and then
// continues after the step (step() returns false: a failed read yields no
// byte), repeats it, jumps to a continuation point (throws Jump), or ends
// the program with a notice or the generic report (a jump to Next::End).
// Repeating a raise raises again, so a silent modem reaches the fatal
// notice without being asked again. The device failure count only grows.
// A save the disk or the directory refuses is the one failure the user can
// mend on the spot (free space, another directory's rights): the step
// fails, and the save's caller shows the notice and offers the save again,
// so nothing typed or captured is lost.
#pragma once

#include <optional>
#include <string>

#include "platform/runtime_error.h"

namespace synclok {

class Recovery;
class Shell;

// Sites the trap's rules name, and the program's own for the report.
enum Site : int {
    kSiteStart = 0,
    kSiteExistenceTest = 100,
    kSiteOpenModem = 150,
    kSiteLine = 310,
    kSiteDial = 300,
    kSiteDialogue = 330,
    kSiteTimeSet = 410,
    kSiteLoadSettings = 4000,
    kSiteSaveSettings = 4500,
    kSiteTerminal = 5100,
    kSiteCaptureSave = 5200,
};

class ErrorTrap {
public:
    ErrorTrap(Shell& shell, Recovery& recovery) : shell_(shell), recovery_(recovery) {}

    void install() { installed_ = true; }
    bool installed() const { return installed_; }
    int deviceFailures() const { return deviceFailures_; }

    // Runs fn as one step. True when it succeeded; false when the trap chose
    // to continue after the failed step. Throws Jump for the other routes.
    template <class F>
    bool step(int site, F&& fn) {
        int consecutive52 = 0;
        for (;;) {
            try {
                fn();
                return true;
            } catch (const RuntimeError& e) {
                if (!installed_) throw;
                if (!handle(e, site, consecutive52)) return false;
            }
        }
    }

    // Raises number at site through the trap, as the program's own raise.
    bool raise(int site, int number, const std::string& cause = {}) {
        return step(site, [&] { throw RuntimeError(number, cause); });
    }

    // The notice of the save the trap last let fail (a full disk, a
    // directory or file that refuses it), at the cursor: the generic
    // report's line, then the cause on one row. Nothing when none failed.
    void showRefusedSave();

    // Runs fn as part of handling an error, for an action the trap jumped
    // to: a failure there ends the run as one inside the trap does.
    template <class F>
    void whileHandling(F&& fn) {
        try {
            fn();
        } catch (const RuntimeError& e) {
            failureInsideTrap(e);
        }
    }

private:
    // True: repeat the step. False: continue after it. May throw Jump.
    bool handle(const RuntimeError& e, int site, int& consecutive52);
    [[noreturn]] void fatalNotice(const RuntimeError& e);
    [[noreturn]] void modemNotResponding();
    [[noreturn]] void genericReport(const RuntimeError& e, int site);
    [[noreturn]] void failureInsideTrap(const RuntimeError& e);
    [[noreturn]] void deviceGone();
    void printReport(const RuntimeError& e, int site);

    Shell& shell_;
    Recovery& recovery_;
    bool installed_ = false;
    int deviceFailures_ = 0;
    // The save last refused, and its site, for showRefusedSave().
    std::optional<RuntimeError> refusedSave_;
    int refusedSite_ = 0;
};

}  // namespace synclok
