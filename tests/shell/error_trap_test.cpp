// The trap's routing table: by error and site, what the program does next.
#include "shell/error_trap.h"

#include <gtest/gtest.h>

#include <optional>

#include "flow/startup.h"
#include "settings/missing_file_screen.h"
#include "support/sim_world.h"

namespace synclok {
namespace {

using testing::SimWorld;

class ErrorTrapTest : public ::testing::Test {
protected:
    ErrorTrapTest() {
        w.build();
        p().shell.trap.install();
    }
    Program& p() { return *w.program; }

    struct Outcome {
        bool returned = false;
        bool result = false;     // step() returned this
        std::optional<Next> next;  // or jumped here
        int exitStatus = 0;
        int calls = 0;  // how often the step ran
    };
    Outcome step(int site, int error, int failures = 1000) {
        Outcome o;
        try {
            o.result = p().shell.trap.step(site, [&] {
                if (++o.calls <= failures) throw RuntimeError(error, "cause");
            });
            o.returned = true;
        } catch (const Jump& j) {
            o.next = j.next;
            o.exitStatus = p().shell.ending.exitStatus;
        }
        return o;
    }
    void openModem() {
        p().state.call.deviceString = "COM1:1200,e,7,1,rs,cs,ds,asc";
        p().modem.open(p().state.call.deviceString);
    }

    SimWorld w;
};

TEST_F(ErrorTrapTest, RoutesByErrorAndSite) {
    struct Case {
        const char* name;
        int error, site;
        bool returns;  // continue after the step
        std::optional<Next> next;
    } cases[] = {
        {"not found at the existence test", 53, kSiteExistenceTest, false, Next::MissingFileScreen},
        {"exists at the existence test", 58, kSiteExistenceTest, true, std::nullopt},
        {"not found reading the script file", 53, kSiteLoadSettings, false, Next::EditorAfterLoad},
        {"already open at the channel opening", 55, kSiteOpenModem, true, std::nullopt},
        {"past end reading the script file", 62, kSiteLoadSettings, false, Next::KeepScriptFileAside},
        {"53 elsewhere", 53, kSiteDial, false, Next::End},
        {"55 elsewhere", 55, kSiteTerminal, false, Next::End},
        {"62 on the modem channel", 62, kSiteDialogue, false, Next::End},
        // The two saves fail their step on what the user can mend there.
        {"disk full saving the settings", 61, kSiteSaveSettings, true, std::nullopt},
        {"directory refusing the settings", 70, kSiteSaveSettings, true, std::nullopt},
        {"disk full saving the capture", 61, kSiteCaptureSave, true, std::nullopt},
        {"directory refusing the capture", 70, kSiteCaptureSave, true, std::nullopt},
        {"input/output error saving", 57, kSiteSaveSettings, false, Next::End},
        {"input/output error saving the capture", 57, kSiteCaptureSave, false, Next::End},
        {"disk full elsewhere", 61, kSiteTerminal, false, Next::End},
        {"refused loading", 70, kSiteLoadSettings, false, Next::End},
        {"39 loading", 39, kSiteLoadSettings, false, Next::End},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        w.files.files["KS360.DAT"] = "x";
        Outcome o = step(c.site, c.error);
        EXPECT_EQ(o.returned, c.returns);
        if (c.returns) {
            EXPECT_FALSE(o.result);
        }
        EXPECT_EQ(o.next, c.next);
        EXPECT_EQ(o.calls, 1);
        p().shell.trap.install();
    }
}

// A refused save leaves the screen alone and the trap installed; its
// notice, shown where the save's caller puts it, is the report's line and
// the cause on the row below, cut to that row.
TEST_F(ErrorTrapTest, ARefusedSavesNoticeIsTheReportAndItsCause) {
    w.screen.locate(3, 1);
    p().shell.trap.showRefusedSave();
    EXPECT_EQ(w.screen.rowText(3), std::string(80, ' ')) << "a notice with no refused save";
    const std::string cause = "/home/jj/" + std::string(100, 'd') + ": Read-only file system";
    bool returned = false;
    try {
        returned = !p().shell.trap.step(kSiteCaptureSave, [&] { throw RuntimeError(70, cause); });
    } catch (const Jump&) {
    }
    ASSERT_TRUE(returned);
    EXPECT_TRUE(p().shell.trap.installed());
    EXPECT_EQ(w.screen.rowText(3), std::string(80, ' '));
    w.screen.locate(12, 20);
    p().shell.trap.showRefusedSave();
    EXPECT_EQ(w.screen.textAt(12, 20, 31), "Error  70  occured, line  5200 ");
    EXPECT_EQ(w.screen.rowText(13), cause.substr(0, 79) + " ");
    EXPECT_EQ(w.screen.rowText(14), std::string(80, ' '));
}

TEST_F(ErrorTrapTest, GenericReportPrintsNumbersAndCauseAndEndsNonZero) {
    w.screen.locate(3, 1);
    Outcome o = step(4000, 39);
    EXPECT_EQ(o.next, Next::End);
    EXPECT_NE(o.exitStatus, 0);
    EXPECT_EQ(w.screen.textAt(3, 1, 32), "Error  39  occured, line  4000  ");
    EXPECT_EQ(w.screen.textAt(4, 1, 5), "cause");
    EXPECT_FALSE(p().shell.trap.installed());
}

// The report's cause is the program's own line: on the title screen, whose
// report falls on the last rows, it is cut to its row and scrolls nothing,
// so the title keeps its top row.
TEST_F(ErrorTrapTest, TheReportsCauseNeverScrollsTheScreenItIsPrintedOn) {
    drawTitleScreen(w.screen);
    const std::string top = w.screen.rowText(1);
    const std::string cause = "/home/user/a/very/long/directory/name/for/the/settings/file/KS360.DAT: Permission denied";
    try {
        p().shell.trap.raise(kSiteLoadSettings, kPermissionDenied, cause);
        ADD_FAILURE() << "the report did not end the run";
    } catch (const Jump& j) {
        EXPECT_EQ(j.next, Next::End);
    }
    EXPECT_EQ(w.screen.rowText(1), top);
    EXPECT_TRUE(w.screen.contains("Error  70  occured, line  4000 "));
    EXPECT_EQ(w.screen.textAt(25, 1, 79), cause.substr(0, 79));
}

// The trap only routes: the keeping aside is the settings' own action,
// reached through its continuation point.
TEST_F(ErrorTrapTest, ADamagedScriptFileIsKeptAsideByTheSettings) {
    w.files.files["KS360.DAT"] = "damaged";
    w.files.files["KS360.BAK"] = "older";
    EXPECT_EQ(step(kSiteLoadSettings, 62).next, Next::KeepScriptFileAside);
    EXPECT_EQ(w.files.files["KS360.DAT"], "damaged");
    EXPECT_EQ(keepScriptFileAside(p().shell, p().state.scriptFileKeptAside), Next::MissingFileScreen);
    EXPECT_FALSE(w.files.exists("KS360.DAT"));
    EXPECT_EQ(w.files.files["KS360.BAK"], "damaged");
    EXPECT_TRUE(p().state.scriptFileKeptAside);
}

TEST_F(ErrorTrapTest, DeviceFailuresRepeatUntilTheFourthIsFatal) {
    for (int error : {24, 25, 68}) {
        SCOPED_TRACE(error);
        SimWorld fresh;
        w.build();
        p().shell.trap.install();
        Outcome o = step(kSiteOpenModem, error);
        EXPECT_EQ(o.calls, 4);  // tried four times in all
        EXPECT_EQ(o.next, Next::End);
        EXPECT_NE(o.exitStatus, 0);
        EXPECT_EQ(p().shell.trap.deviceFailures(), 4);
        EXPECT_EQ(w.screen.textAt(12, 30, 20), "MODEM NOT RESPONDING");
        EXPECT_EQ(w.screen.textAt(14, 23, 34), "Check Modem, Then Re-start SYNCLOK");
        EXPECT_TRUE(w.screen.contains("cause", 16));
        EXPECT_EQ(w.screen.cell(12, 30).bg, 0);
    }
}

TEST_F(ErrorTrapTest, DeviceFailureCountNeverResets) {
    EXPECT_TRUE(step(kSiteOpenModem, 68, 1).result);  // overcome
    EXPECT_TRUE(step(kSiteOpenModem, 24, 1).result);  // overcome
    EXPECT_EQ(p().shell.trap.deviceFailures(), 2);
    Outcome o = step(kSiteOpenModem, 24);  // a silent modem later
    EXPECT_EQ(o.calls, 2);                 // one repetition, then fatal
    EXPECT_EQ(o.next, Next::End);
}

TEST_F(ErrorTrapTest, DeviceFailureClosesTheModemChannel) {
    openModem();
    step(kSiteDial, 24, 1);
    EXPECT_FALSE(p().modem.isOpen());
}

TEST_F(ErrorTrapTest, IoErrorSendsAtzAndContinues) {
    openModem();
    Outcome o = step(kSiteDialogue, 57);
    EXPECT_TRUE(o.returned);
    EXPECT_FALSE(o.result);
    EXPECT_EQ(w.modem.sent(), "ATZ\r");
}

TEST_F(ErrorTrapTest, IoErrorOfASaveGetsTheReportNotTheModemReset) {
    for (int site : {kSiteSaveSettings, kSiteCaptureSave}) {
        p().shell.trap.install();
        Outcome o = step(site, 57);
        EXPECT_EQ(o.next, Next::End);
        EXPECT_TRUE(p().shell.ending.exitMessage.empty());
        EXPECT_TRUE(w.screen.contains("Error  57  occured"));
    }
}

TEST_F(ErrorTrapTest, IoErrorWithTheChannelClosedEndsWithTheCauseForStandardError) {
    Outcome o = step(kSiteDialogue, 57);
    EXPECT_EQ(o.next, Next::End);
    EXPECT_NE(o.exitStatus, 0);
    EXPECT_NE(p().shell.ending.exitMessage.find("error 52"), std::string::npos);
}

TEST_F(ErrorTrapTest, NotOpenReopensTheChannelOncePerStep) {
    openModem();
    int opensBefore = w.modem.opens();
    Outcome once = step(kSiteDialogue, 52, 1);
    EXPECT_TRUE(once.result);
    EXPECT_EQ(once.calls, 2);
    EXPECT_EQ(w.modem.opens(), opensBefore + 1);
    EXPECT_TRUE(p().modem.isOpen());
    Outcome twice = step(kSiteDialogue, 52, 2);
    EXPECT_EQ(twice.next, Next::End);  // a second 52 in a row: the report
    EXPECT_TRUE(w.screen.contains("Error  52  occured"));
}

TEST_F(ErrorTrapTest, RepeatingARaiseRaisesAgain) {
    int raises = 0;
    try {
        p().shell.trap.step(kSiteOpenModem, [&] {
            ++raises;
            throw RuntimeError(kDeviceTimeout);
        });
    } catch (const Jump&) {
    }
    EXPECT_EQ(raises, 4);
}

TEST_F(ErrorTrapTest, DialWithoutReactionShowsTheNoticeAndWaitsForAKey) {
    openModem();
    w.keys.lookWhen("Press any key to Resume", [&] {
        EXPECT_EQ(w.screen.textAt(10, 30, 20), "Modem not Responding");
        EXPECT_EQ(w.screen.textAt(12, 27, 26), "Check Modem then Try Again");
        EXPECT_FALSE(p().modem.isOpen());
    });
    w.keys.after(1.0, "q");
    Outcome o = step(kSiteDial, 100);
    EXPECT_EQ(o.next, Next::MainScreenEntry);
    EXPECT_EQ(p().shell.lastKey, "q");
    EXPECT_EQ(w.screen.beeps(), 1);
}

}  // namespace
}  // namespace synclok
