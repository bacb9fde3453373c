// The capture buffer and the capture file: lines stored, the full buffer,
// the save question and its answers, the file's bytes, a failing save.
#include "terminal/capture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>

#include "modem/line.h"
#include "flow/startup.h"
#include "support/sim_world.h"

namespace synclok {
namespace {

using testing::SimWorld;

constexpr const char* kFile = "usnocap1.txt";

// A program built but not run; local time starts at 11:30:00 on 06-15-1991
// (Eastern Daylight, the default standard).
class CaptureTest : public ::testing::Test {
protected:
    CaptureTest() {
        w.build();
        p().shell.trap.install();
        p().state.terminal.captureOn = true;
        p().state.terminal.row = 5;
        p().state.terminal.column = 3;
    }
    Program& p() { return *w.program; }
    State& st() { return p().state; }
    void capture(std::string_view text) {
        for (char ch : text) captureCharacter(p().shell, st().terminal, ch);
    }
    void lines(int n) {
        for (int i = 0; i < n; ++i) capture("x\r");
    }
    std::string file() { return w.files.files.count(kFile) ? w.files.files[kFile] : std::string("<none>"); }

    SimWorld w;
};

TEST_F(CaptureTest, TextWithoutCarriageReturnIsCappedLikeALineRead) {
    capture(std::string(3 * kMaxLineLength, 'n'));
    EXPECT_EQ(st().terminal.capture.line.size(), kMaxLineLength);
    capture("\r");
    ASSERT_EQ(st().terminal.capture.lines.size(), 1u);
    EXPECT_EQ(st().terminal.capture.lines[0].size(), kMaxLineLength + 2);
    EXPECT_EQ(st().terminal.capture.lines[0].substr(kMaxLineLength), "\r\n");
}

TEST_F(CaptureTest, StoresCompletedLinesWithCrLfAndKeepsTheUnfinishedOne) {
    capture("AB\rC\a\x1c\x1d\rpart");
    ASSERT_EQ(st().terminal.capture.lines.size(), 2u);
    EXPECT_EQ(st().terminal.capture.lines[0], "AB\r\n");
    EXPECT_EQ(st().terminal.capture.lines[1], "C\a\x1c\x1d\r\n");
    EXPECT_EQ(st().terminal.capture.line, "part");
    capture("ial\r");
    EXPECT_EQ(st().terminal.capture.lines[2], "partial\r\n");
    EXPECT_EQ(st().terminal.capture.line, "");
    EXPECT_EQ(w.screen.beeps(), 0);
}

TEST_F(CaptureTest, TextWithoutCarriageReturnStoresNothing) {
    capture("no line end here");
    EXPECT_TRUE(st().terminal.capture.lines.empty());
}

TEST_F(CaptureTest, TheThousandthLineSwitchesCaptureOffWithBellAndNotice) {
    lines(999);
    EXPECT_TRUE(st().terminal.captureOn);
    EXPECT_EQ(w.screen.beeps(), 0);
    EXPECT_FALSE(w.screen.contains("Capture Buffer full"));

    capture("last\r");
    EXPECT_EQ(st().terminal.capture.lines.size(), 1000u);
    EXPECT_EQ(st().terminal.capture.lines[999], "last\r\n");
    EXPECT_FALSE(st().terminal.captureOn);
    EXPECT_EQ(w.screen.beeps(), 1);
    // The line under the terminal's position, then a line end after it.
    EXPECT_EQ(w.screen.textAt(6, 1, 20), "Capture Buffer full ");
    EXPECT_EQ(w.screen.row(), 7);
    EXPECT_EQ(w.screen.column(), 1);
}

TEST_F(CaptureTest, AFullBufferStoresNoMoreAndWarnsAgain) {
    lines(1000);
    // Capture switched on again: the first character brings the notice
    // back, and a line completed meanwhile is not stored.
    st().terminal.captureOn = true;
    captureCharacter(p().shell, st().terminal, 'l');
    EXPECT_FALSE(st().terminal.captureOn);
    EXPECT_EQ(w.screen.beeps(), 2);
    st().terminal.captureOn = true;
    captureCharacter(p().shell, st().terminal, '\r');
    EXPECT_FALSE(st().terminal.captureOn);
    EXPECT_EQ(w.screen.beeps(), 3);
    ASSERT_EQ(st().terminal.capture.lines.size(), 1000u);
    EXPECT_EQ(st().terminal.capture.lines[999], "x\r\n");
    EXPECT_EQ(st().terminal.capture.line, "");
}

TEST(CaptureFileText, HeaderThenStoredLinesOnly) {
    CaptureState c;
    c.lines = {"A\r\n", "B\r\n", "C\r\n"};
    c.line = "unfinished";
    ClockDate d{1991, 6, 5, 3};
    EXPECT_EQ(captureFileText(c, 9 * 3600 + 5 * 60 + 7.9, d),
              "Recorded - 09:05:07 06-05-1991\r\nA\r\nB\r\nC\r\n");
    EXPECT_EQ(captureFileText(CaptureState{}, 0, d), "Recorded - 00:00:00 06-05-1991\r\n");
    EXPECT_EQ(captureFileText(c, 86399.99, ClockDate{2001, 12, 31, 1}).substr(0, 31),
              "Recorded - 23:59:59 12-31-2001\r");
}

TEST_F(CaptureTest, AnswersToTheSaveQuestion) {
    struct Case {
        const char* name;
        std::vector<std::string> keys;
        bool saved;
        int countAfter;
        const char* row12;
    } cases[] = {
        {"Y saves", {"Y"}, true, 3, " Captured data saved in 'USNOCAP1.TXT' "},
        {"y saves", {"y"}, true, 3, " Captured data saved in 'USNOCAP1.TXT' "},
        {"N clears", {"N"}, false, 0, "Buffer data not saved"},
        {"n clears", {"n"}, false, 0, "Buffer data not saved"},
        {"x is ignored, then y", {"x", "\x1b", key::extended(key::kUp), "y"}, true, 3,
         " Captured data saved in 'USNOCAP1.TXT' "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        st().terminal.capture = CaptureState{};
        w.files.files.clear();
        w.screen.clear();
        capture("A\rB\rC\r");

        bool questionAlone = true;
        std::int64_t lastKeyAt = 0;
        for (const auto& k : c.keys) {
            // Before each key the question is up and nothing has been answered.
            w.keys.look(1.0, [&] {
                questionAlone = questionAlone && w.screen.contains(" Save Capture Buffer to Disk ? (Y/N) ", 10) &&
                                w.screen.textAt(12, 20, 21) == std::string(21, ' ');
                lastKeyAt = w.time.nowMicros();
            });
            w.keys.after(0.0, k);
        }
        offerCaptureSave(p().shell, st().terminal);
        EXPECT_TRUE(questionAlone);
        EXPECT_TRUE(w.keys.empty());

        EXPECT_EQ(w.screen.textAt(10, 20, 37), " Save Capture Buffer to Disk ? (Y/N) ");
        EXPECT_EQ(w.screen.cell(10, 20).fg, p().shell.colours.highlight.fg);
        EXPECT_EQ(w.screen.cell(10, 20).bg, p().shell.colours.highlight.bg);
        EXPECT_EQ(w.screen.textAt(12, 20, static_cast<int>(std::string_view(c.row12).size())), c.row12);
        EXPECT_EQ(w.screen.cell(12, 20).bg, p().shell.colours.normal.bg);
        EXPECT_EQ(w.files.files.count(kFile), c.saved ? 1u : 0u);
        EXPECT_EQ(st().terminal.capture.lines.size(), static_cast<std::size_t>(c.countAfter));
        // Each answer stays readable for its five-second pause.
        const double waited = (w.time.nowMicros() - lastKeyAt) / 1e6;
        EXPECT_GE(waited, 4.0);
        EXPECT_LE(waited, 5.5);
    }
}

TEST_F(CaptureTest, ThreeLinesSavedByteForByteWithTheHeader) {
    capture("A\rB\rC\r");
    w.keys.after(61.5, "Y");
    offerCaptureSave(p().shell, st().terminal);
    EXPECT_EQ(file(), "Recorded - 11:31:01 06-15-1991\r\nA\r\nB\r\nC\r\n");
}

TEST_F(CaptureTest, ASecondSaveReplacesTheFirst) {
    capture("first one\rand more\r");
    w.keys.after(0.5, "y");
    offerCaptureSave(p().shell, st().terminal);
    captureReset(st().terminal);
    st().terminal.captureOn = true;
    capture("second\r");
    w.keys.after(0.5, "y");
    offerCaptureSave(p().shell, st().terminal);
    const std::string f = file();
    ASSERT_EQ(f.size(), 32u + 8u);
    EXPECT_EQ(f.substr(0, 11), "Recorded - ");
    EXPECT_EQ(f.substr(32), "second\r\n");
    EXPECT_EQ(w.files.writes, 2);
}

// A failure the user cannot mend from here (an input/output error of the
// disk) ends in the generic report, and leaves both files as they were.
TEST_F(CaptureTest, AnIoErrorLeavesBothFilesAndEndsInTheGenericReport) {
    const std::string script = formatScriptFile(Settings{});
    w.files.files["KS360.DAT"] = script;
    w.files.files[kFile] = "Recorded - old\r\nkept\r\n";
    w.files.failWrites = EIO;
    capture("A\r");
    w.keys.after(0.5, "Y");
    std::optional<Jump> jump;
    try {
        offerCaptureSave(p().shell, st().terminal);
    } catch (const Jump& j) {
        jump = j;
    }
    ASSERT_TRUE(jump);
    EXPECT_EQ(jump->next, Next::End);
    EXPECT_NE(p().shell.ending.exitStatus, 0);
    EXPECT_TRUE(w.screen.contains("Error  57  occured, line  5200 "));
    EXPECT_FALSE(w.screen.contains("Captured data saved"));
    EXPECT_EQ(w.files.files["KS360.DAT"], script);
    EXPECT_EQ(file(), "Recorded - old\r\nkept\r\n");
    EXPECT_EQ(w.files.files.size(), 2u);
}

// A full disk, a read-only file system or a directory without write
// permission: the notice under the question names the cause on one row,
// the question stands again with the lines kept, and the user either
// tries again once the cause is mended or gives the lines up with Esc.
struct RefusedCaptureCase {
    const char* name;
    int err;
    const char* report;
    const char* cause;
};

class RefusedCaptureSaveTest : public CaptureTest, public ::testing::WithParamInterface<RefusedCaptureCase> {};

void PrintTo(const RefusedCaptureCase& c, std::ostream* os) { *os << c.name; }

TEST_P(RefusedCaptureSaveTest, TheQuestionComesAgainWithTheLinesKept) {
    const RefusedCaptureCase& c = GetParam();
    struct Then {
        const char* name;
        std::string key;
        bool saved;
    };
    for (const Then& then : {Then{"Y again once mended", "y", true}, Then{"Esc gives up", "\x1b", false}}) {
        SCOPED_TRACE(then.name);
        w.files.files[kFile] = "Recorded - old\r\nkept\r\n";
        w.files.failWrites = c.err;
        w.files.directory = "/home/jj";
        st().terminal.capture.lines.clear();
        capture("A\rB\r");
        w.keys.after(0.5, "Y");
        std::string row12, row13, row10;
        std::size_t keptLines = 0;
        w.keys.look(1.0, [&] {
            row10 = w.screen.textAt(10, 20, 37);
            row12 = w.screen.rowText(12);
            row13 = w.screen.rowText(13);
            keptLines = st().terminal.capture.lines.size();
            w.files.failWrites.reset();
        });
        // A key the question does not take changes nothing.
        w.keys.after(0.0, "x");
        w.keys.after(0.5, then.key);
        ASSERT_NO_THROW(offerCaptureSave(p().shell, st().terminal));
        EXPECT_TRUE(w.keys.empty());

        EXPECT_EQ(row10, " Save Capture Buffer to Disk ? (Y/N) ");
        EXPECT_EQ(row12.substr(19, 31), std::string(c.report));
        EXPECT_EQ(row12.find_first_not_of(' '), 19u);
        EXPECT_EQ(row13.substr(0, std::string_view(c.cause).size()), c.cause);
        EXPECT_EQ(row13.find_first_not_of(' ', std::string_view(c.cause).size()), std::string::npos);
        EXPECT_EQ(keptLines, 2u);
        // The notice is gone under the answer that follows it.
        EXPECT_FALSE(w.screen.contains("occured"));
        if (then.saved) {
            EXPECT_TRUE(w.screen.contains(" Captured data saved in 'USNOCAP1.TXT' ", 12));
            EXPECT_EQ(file().substr(32), "A\r\nB\r\n");
            EXPECT_EQ(st().terminal.capture.lines.size(), 2u);
        } else {
            EXPECT_TRUE(w.screen.contains("Buffer data not saved", 12));
            EXPECT_EQ(file(), "Recorded - old\r\nkept\r\n");
            EXPECT_TRUE(st().terminal.capture.lines.empty());
        }
        EXPECT_EQ(p().shell.ending.exitStatus, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Capture, RefusedCaptureSaveTest,
    ::testing::Values(RefusedCaptureCase{"DiskFull", ENOSPC, "Error  61  occured, line  5200 ",
                                         "usnocap1.txt: No space left on device"},
                      RefusedCaptureCase{"ReadOnlyFileSystem", EROFS, "Error  70  occured, line  5200 ",
                                         "/home/jj: Read-only file system"},
                      RefusedCaptureCase{"NoPermission", EACCES, "Error  70  occured, line  5200 ",
                                         "/home/jj: Permission denied"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace synclok
