// The whole program over a real directory: what a settings file that is a
// FIFO, a symbolic link or a leftover of a killed save does to a run.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <set>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "flow/run.h"
#include "platform/files.h"
#include "support/sim_world.h"

namespace synclok {
namespace {

namespace fs = std::filesystem;
using testing::SimWorld;

class OnDisk : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/synclok-disk-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Runs the program on the simulated platform with the files of dir_.
    int run() {
        PosixFiles disk(dir_);
        return synclok::run(w.build({.files = &disk}));
    }
    void plant(const std::string& name, const std::string& data) {
        std::ofstream(dir_ + "/" + name, std::ios::binary) << data;
    }
    std::string slurp(const std::string& name) {
        std::ifstream in(dir_ + "/" + name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    std::set<std::string> names(const std::string& sub = ".") {
        std::set<std::string> found;
        for (const auto& e : fs::directory_iterator(dir_ + "/" + sub)) found.insert(e.path().filename().string());
        return found;
    }

    std::string dir_;
    SimWorld w;
};

// Before, the open of the FIFO waited for a writer that never came, before
// the first screen and deaf to every key.
TEST_F(OnDisk, AFifoForASettingsFileEndsInTheReportWithItsKind) {
    const std::string fifo = dir_ + "/KS360.DAT";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    auto done = std::async(std::launch::async, [&] { return run(); });
    if (done.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        ::close(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK));  // free the stuck open
        done.wait();
        FAIL() << "the program waited on the FIFO";
    }
    EXPECT_EQ(done.get(), 1);
    EXPECT_TRUE(w.screen.contains("Error  75  occured, line  4000 "));
    EXPECT_TRUE(w.screen.contains("KS360.DAT: a FIFO, not a regular file"));
    EXPECT_TRUE(fs::is_fifo(fifo));
}

// The settings kept elsewhere and linked in: the editor's save reaches the
// linked file, the link stays, and the main screen shows the new value.
TEST_F(OnDisk, TheEditorSavesThroughASymbolicLink) {
    fs::create_directory(dir_ + "/conf");
    plant("conf/synclok.dat", testing::kDefaultScriptFile);
    fs::create_symlink("conf/synclok.dat", dir_ + "/KS360.DAT");
    std::string panel;
    w.keys.when("Today is", "R");
    for (const char* screen : {"IDENTIFICATION STRING", "MODEM WAKE-UP STRING", "MODEM SET-UP STRING"})
        w.keys.when(screen, "\r", 0.05);
    w.keys.when("MODEM DIAL STRING", "A", 0.05);
    for (const char* typed : {"T", "D", "P", "9", "\r", "\r"}) w.keys.after(0.01, typed);
    for (const char* screen : {"COMMUNICATIONS PORT NUMBER", "Does your Computer need 'Zero' seconds setting ? (Y/N)",
                               "Press Number of Time-Standard you Desire"})
        w.keys.when(screen, "\r", 0.05);
    w.keys.when("Saving Data - One moment Please", "", 0);
    w.keys.lookWhen("Today is", [&] { panel = w.screen.textAt(15, 48, 17); });
    w.keys.after(0.1, "\x1b");
    EXPECT_EQ(run(), 0);
    EXPECT_TRUE(fs::is_symlink(dir_ + "/KS360.DAT"));
    Settings expected;
    expected.dialString = "ATDP9";
    EXPECT_EQ(slurp("conf/synclok.dat"), formatScriptFile(expected));
    EXPECT_EQ(names("conf"), std::set<std::string>{"synclok.dat"});
    EXPECT_EQ(names(), (std::set<std::string>{"KS360.DAT", "conf"}));
    EXPECT_EQ(panel, "Dial Prefix ATDP9");
}

TEST_F(OnDisk, TheStartRemovesWhatAKilledSaveLeft) {
    plant("KS360.DAT", testing::kDefaultScriptFile);
    plant("KS360.DAT.synclok-Ab12Cd", "\"COM1:\"\r\n\" ");
    plant("usnocap1.txt.synclok-Q1w2E3", "Recorded - ");
    w.keys.when("Today is", "\x1b");
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(names(), std::set<std::string>{"KS360.DAT"});
}

// The older backup is renamed on disk, not overwritten.
TEST_F(OnDisk, AnOlderBackupIsKeptAsBa1) {
    plant("KS360.DAT", "\"COM1:\"\r\n");
    plant("KS360.BAK", "older damage");
    w.keys.when("to exit SYNCLOK", "\x1b");
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(names(), (std::set<std::string>{"KS360.BAK", "KS360.BA1"}));
    EXPECT_EQ(slurp("KS360.BAK"), "\"COM1:\"\r\n");
    EXPECT_EQ(slurp("KS360.BA1"), "older damage");
}

// A damaged file that cannot be kept aside, because KS360.BAK is a
// directory: the program ends with the name of what is in the way, and
// the damaged file is still there to be looked at.
TEST_F(OnDisk, ADirectoryNamedLikeTheBackupIsNamedInTheMessage) {
    plant("KS360.DAT", "\"COM1:\"\r\n");
    fs::create_directory(dir_ + "/KS360.BAK");
    EXPECT_NE(run(), 0);
    EXPECT_EQ(w.program->shell.ending.exitMessage,
              "synclok: error 75 while handling an error: KS360.BAK: Is a directory");
    EXPECT_EQ(slurp("KS360.DAT"), "\"COM1:\"\r\n");
}

}  // namespace
}  // namespace synclok
