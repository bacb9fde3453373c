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
#pragma once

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

    Shell& shell_;
    Recovery& recovery_;
    bool installed_ = false;
    int deviceFailures_ = 0;
};

}  // namespace synclok
