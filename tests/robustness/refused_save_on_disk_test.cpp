// A save refused by a real file system, through the program's real files:
// the capture file and KS360.DAT are symbolic links into a directory that
// takes no new file, so the save's temporary file is refused there. As
// root (CI) that directory is /sys, which refuses every creation even to
// root; otherwise a directory of the test's own without write permission.
// The notice names the directory, the data stays in memory, and once the
// link is taken away (the cause mended) the same save goes through.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/statfs.h>
#include <unistd.h>

#include "flow/run.h"
#include "platform/files.h"
#include "settings/script_file.h"
#include "settings/settings.h"
#include "support/pty_child.h"
#include "support/sim_world.h"
#include "terminal/capture.h"

namespace synclok {
namespace {

namespace fs = std::filesystem;
using testing::SimWorld;

const std::string kEsc(1, key::kEsc);

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A scratch directory (with the default KS360.DAT) and a directory beside
// it that refuses new files, or nothing when there is none here.
class RefusingDirectory {
public:
    RefusingDirectory() {
        if (geteuid() == 0) {
            struct statfs st {};
            constexpr long kSysfsMagic = 0x62656572;
            if (statfs("/sys", &st) == 0 && st.f_type == kSysfsMagic) refusing_ = "/sys";
            return;
        }
        const fs::path own = scratch_.path() / "read-only";
        fs::create_directory(own);
        fs::permissions(own, fs::perms::owner_read | fs::perms::owner_exec);
        refusing_ = own;
    }
    ~RefusingDirectory() {
        std::error_code ec;
        if (refusing_ != "/sys" && !refusing_.empty()) fs::permissions(refusing_, fs::perms::owner_all, ec);
    }
    bool available() const { return !refusing_.empty(); }
    const fs::path& dir() const { return scratch_.path(); }
    // name in the scratch directory becomes a link into the refusing one.
    void linkAway(const std::string& name) {
        fs::remove(dir() / name);
        fs::create_symlink(refusing_ / ("synclok-test-" + name), dir() / name);
    }
    std::string cause() const { return refusing_.string() + ": " + std::strerror(EACCES); }

private:
    testing::ScratchDir scratch_;
    fs::path refusing_;
};

// Row 13 under the capture question, or row 24 under the editor's box:
// the cause and nothing else.
bool rowIsTheCause(const ScreenBuffer& s, int row, const std::string& cause) {
    const std::string text = s.rowText(row);
    return text.rfind(cause, 0) == 0 && text.find_first_not_of(' ', cause.size()) == std::string::npos;
}

struct CaptureCase {
    const char* name;
    bool mend;  // take the link away and save again; else Esc
};

void PrintTo(const CaptureCase& c, std::ostream* os) { *os << c.name; }

// The program on the real files of a scratch directory, beside one that
// refuses new files.
class OnARefusingDisk : public ::testing::Test {
protected:
    void SetUp() override {
        if (!disk.available()) GTEST_SKIP() << "no directory here refuses new files";
    }
    // Runs the whole program on the real files: its exit status.
    int runOnDisk() { return run(w.build({.files = &files})); }

    RefusingDirectory disk;
    PosixFiles files{disk.dir().string()};
    SimWorld w;
};

class RefusedCaptureOnDisk : public OnARefusingDisk, public ::testing::WithParamInterface<CaptureCase> {};

TEST_P(RefusedCaptureOnDisk, TheQuestionComesAgainAndTheSaveGoesThroughOnceMended) {
    disk.linkAway(std::string(kCaptureFileName));

    w.keys.when("Today is", "M", 0.3);
    w.keys.when(" <Esc> to Close Terminal ", key::extended(key::kAltC));
    for (const char* k : {"A", "T", "\r"}) w.keys.after(0.1, k);
    w.keys.when("OK", kEsc, 0.2);
    w.keys.when("(Y/N)", "Y");
    bool noticed = false;
    std::size_t kept = 0;
    w.keys.lookWhen("Error  70  occured, line  5200 ", [&] {
        noticed = w.screen.textAt(12, 20, 31) == "Error  70  occured, line  5200 " &&
                  rowIsTheCause(w.screen, 13, disk.cause()) &&
                  w.screen.contains(" Save Capture Buffer to Disk ? (Y/N) ", 10);
        kept = w.program->state.terminal.capture.lines.size();
        if (GetParam().mend) fs::remove(disk.dir() / std::string(kCaptureFileName));
    });
    w.keys.after(0.5, GetParam().mend ? "Y" : kEsc);
    w.keys.when("Today is", kEsc, 0.5);

    EXPECT_EQ(runOnDisk(), 0);
    EXPECT_TRUE(w.keys.empty()) << "keys left: " << w.keys.pending();
    EXPECT_TRUE(noticed);
    EXPECT_GE(kept, 1u);
    const fs::path saved = disk.dir() / std::string(kCaptureFileName);
    if (GetParam().mend) {
        ASSERT_TRUE(fs::is_regular_file(saved));
        EXPECT_EQ(slurp(saved).rfind("Recorded - ", 0), 0u);
        EXPECT_NE(slurp(saved).find("OK\r\n"), std::string::npos);
    } else {
        EXPECT_TRUE(fs::is_symlink(saved));
        EXPECT_FALSE(fs::exists(saved));
    }
}

INSTANTIATE_TEST_SUITE_P(Posix, RefusedCaptureOnDisk,
                         ::testing::Values(CaptureCase{"TriedAgainOnceMended", true}, CaptureCase{"GivenUp", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// KS360.DAT is a link into the refusing directory, so there is no file to
// read yet: the editor starts on the defaults, its save is refused, and the
// same edits are saved once the link is gone.
TEST_F(OnARefusingDisk, TheEditsAreSavedOnceMended) {
    disk.linkAway(std::string(kScriptFileName));

    w.keys.when("IDENTIFICATION STRING", "J", 0.05);
    for (const char* k : {"J", "\r", "\r"}) w.keys.after(0.01, k);
    for (const char* h : {"MODEM WAKE-UP STRING", "MODEM SET-UP STRING", "MODEM DIAL STRING",
                          "COMMUNICATIONS PORT NUMBER", "Zero' seconds setting"})
        w.keys.when(h, "\r", 0.05);
    w.keys.when("Press Number of Time-Standard", "7", 0.05);
    bool noticed = false;
    w.keys.lookWhen("Error  70  occured, line  4500 ", [&] {
        noticed = w.screen.textAt(23, 1, 31) == "Error  70  occured, line  4500 " &&
                  rowIsTheCause(w.screen, 24, disk.cause()) && w.screen.contains("Press Number of Time-Standard");
        fs::remove(disk.dir() / std::string(kScriptFileName));
    });
    w.keys.after(0.5, "\r");
    w.keys.when("Today is", kEsc, 0.5);

    EXPECT_EQ(runOnDisk(), 0);
    EXPECT_TRUE(w.keys.empty()) << "keys left: " << w.keys.pending();
    EXPECT_TRUE(noticed);
    Settings edited;
    edited.idString = "JJ";
    edited.timeStandard = 7;
    EXPECT_EQ(slurp(disk.dir() / std::string(kScriptFileName)), formatScriptFile(edited));
}

}  // namespace
}  // namespace synclok
