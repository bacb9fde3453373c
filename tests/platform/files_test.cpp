// PosixFiles in a scratch directory and MemoryFiles with injected failures.
//
// The tests run as root, which passes every permission check on an
// ordinary directory, so refused saves are made with failures root cannot
// override: a missing or non-directory path, a name that is a directory, a
// file-size limit, and sysfs, which takes no new files from anyone.
#include "platform/files.h"

#include <gtest/gtest.h>

#include "support/error_of.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/vfs.h>

#include "platform/runtime_error.h"

namespace synclok {
namespace {

namespace fs = std::filesystem;

// "KS360.DAT" as the program writes it, with the bytes a careless
// implementation would mangle: line ends, a zero byte, Ctrl-Z, 8-bit text.
const std::string kScript("\"COM1:\"\r\n\" \"\r\n\0\x1a\xff\r\n2\r\n0\r\n", 24);

using testing::errorOf;

class PosixFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/synclok-files-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string slurp(const std::string& name) {
        std::ifstream in(dir_ + "/" + name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    void plant(const std::string& name, const std::string& data) {
        std::ofstream(dir_ + "/" + name, std::ios::binary) << data;
    }
    std::set<std::string> names() {
        std::set<std::string> found;
        for (const auto& entry : fs::directory_iterator(dir_)) found.insert(entry.path().filename().string());
        return found;
    }
    mode_t modeOf(const std::string& name) {
        struct stat st {};
        EXPECT_EQ(stat((dir_ + "/" + name).c_str(), &st), 0);
        return st.st_mode & 07777;
    }

    std::string dir_;
};

TEST_F(PosixFilesTest, WriteThenReadGivesTheSameBytes) {
    PosixFiles files(dir_);
    EXPECT_FALSE(files.exists("KS360.DAT"));
    files.writeAtomic("KS360.DAT", kScript);
    EXPECT_TRUE(files.exists("KS360.DAT"));
    EXPECT_EQ(slurp("KS360.DAT"), kScript);
    EXPECT_EQ(files.read("KS360.DAT", 1 << 16), kScript);

    // A second save replaces the file; it never appends.
    files.writeAtomic("KS360.DAT", "short");
    EXPECT_EQ(files.read("KS360.DAT", 1 << 16), "short");
    files.writeAtomic("KS360.DAT", "");
    EXPECT_EQ(files.read("KS360.DAT", 1 << 16), "");
    EXPECT_EQ(names(), std::set<std::string>{"KS360.DAT"}) << "temporary file left behind";
}

TEST_F(PosixFilesTest, ReadStopsAtTheLimit) {
    plant("big", std::string(100000, 'x'));
    PosixFiles files(dir_);
    EXPECT_EQ(files.read("big", 10), std::string(10, 'x'));
    EXPECT_EQ(files.read("big", 0), "");
    EXPECT_EQ(files.read("big", 99999).size(), 99999u);
    EXPECT_EQ(files.read("big", 200000).size(), 100000u);
}

TEST_F(PosixFilesTest, ReadingAMissingFileIs53WithItsName) {
    PosixFiles files(dir_);
    auto e = errorOf([&] { files.read("KS360.DAT", 100); });
    EXPECT_EQ(e.number(), kFileNotFound);
    EXPECT_EQ(e.cause(), "KS360.DAT: " + std::string(std::strerror(ENOENT)));
}

TEST_F(PosixFilesTest, SaveKeepsTheOldFilesMode) {
    plant("KS360.DAT", "old");
    ASSERT_EQ(chmod((dir_ + "/KS360.DAT").c_str(), 0600), 0);
    PosixFiles files(dir_);
    files.writeAtomic("KS360.DAT", kScript);
    EXPECT_EQ(modeOf("KS360.DAT"), 0600u);

    ASSERT_EQ(chmod((dir_ + "/KS360.DAT").c_str(), 0640), 0);
    files.writeAtomic("KS360.DAT", kScript);
    EXPECT_EQ(modeOf("KS360.DAT"), 0640u);
}

TEST_F(PosixFilesTest, ANewFileGetsTheUsualModeUnderTheUmask) {
    mode_t saved = umask(027);
    PosixFiles files(dir_);
    files.writeAtomic("usnocap1.txt", "Recorded - \r\n");
    umask(saved);
    EXPECT_EQ(modeOf("usnocap1.txt"), 0640u);
}

// Failures root cannot talk its way past. Each leaves the directory as it
// found it, with no temporary file.
TEST_F(PosixFilesTest, AFailedSaveRaisesAndLeavesNothingBehind) {
    plant("plainfile", "not a directory");
    fs::create_directory(dir_ + "/KS360.DAT");
    struct Case {
        const char* name;
        int number;
        int err;
    };
    const Case cases[] = {
        {"nodir/KS360.DAT", kPathNotFound, ENOENT},
        {"plainfile/KS360.DAT", kPathNotFound, ENOTDIR},
        // Fails only at the rename, after the temporary file was written.
        {"KS360.DAT", kPathFileAccess, EISDIR},
    };
    PosixFiles files(dir_);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto e = errorOf([&] { files.writeAtomic(c.name, kScript); });
        EXPECT_EQ(e.number(), c.number);
        EXPECT_EQ(e.cause(), std::string(c.name) + ": " + std::strerror(c.err));
        EXPECT_EQ(names(), (std::set<std::string>{"KS360.DAT", "plainfile"}));
    }
    EXPECT_EQ(slurp("plainfile"), "not a directory");
    EXPECT_TRUE(fs::is_directory(dir_ + "/KS360.DAT"));
}

// A file-size limit binds root too: the write itself fails half-way, and
// the old file must come through whole.
TEST_F(PosixFilesTest, AWriteThatFailsHalfWayKeepsTheOldFile) {
    plant("KS360.DAT", kScript);
    PosixFiles files(dir_);

    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    auto e = errorOf([&] { files.writeAtomic("KS360.DAT", std::string(10000, 'y')); });
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(e.number(), kPathFileAccess);
    EXPECT_EQ(e.cause(), "KS360.DAT: " + std::string(std::strerror(EFBIG)));
    EXPECT_EQ(slurp("KS360.DAT"), kScript);
    EXPECT_EQ(names(), std::set<std::string>{"KS360.DAT"});
}

// sysfs refuses to create files even for root, so this is a real
// "permission denied" from the file system.
TEST(PosixFilesRefused, ADirectoryThatTakesNoFilesIs70) {
    struct statfs st {};
    constexpr long kSysfsMagic = 0x62656572;
    if (statfs("/sys", &st) != 0 || st.f_type != kSysfsMagic) GTEST_SKIP() << "/sys is not sysfs here";
    PosixFiles files("/sys");
    auto e = errorOf([&] { files.writeAtomic("KS360.DAT", kScript); });
    EXPECT_EQ(e.number(), kPermissionDenied);
    EXPECT_EQ(e.cause().rfind("KS360.DAT: ", 0), 0u) << e.cause();
}

TEST_F(PosixFilesTest, MoveAsideReplacesTheTargetAndRemoveIsQuietWhenAbsent) {
    plant("KS360.DAT", "damaged");
    plant("KS360.BAK", "older backup");
    PosixFiles files(dir_);
    files.moveAside("KS360.DAT", "KS360.BAK");
    EXPECT_FALSE(files.exists("KS360.DAT"));
    EXPECT_EQ(files.read("KS360.BAK", 100), "damaged");

    EXPECT_EQ(errorOf([&] { files.moveAside("KS360.DAT", "KS360.BAK"); }).number(), kFileNotFound);

    files.remove("KS360.BAK");
    EXPECT_FALSE(files.exists("KS360.BAK"));
    files.remove("KS360.BAK");
    EXPECT_TRUE(names().empty());
}

TEST_F(PosixFilesTest, AbsoluteNamesAreTakenAsTheyAre) {
    PosixFiles files("/nonexistent-base");
    files.writeAtomic(dir_ + "/abs", "x");
    EXPECT_EQ(slurp("abs"), "x");
}

// --- MemoryFiles ----------------------------------------------------------

TEST(MemoryFiles, StoresReadsWithinTheLimitAndCountsWrites) {
    MemoryFiles files;
    files.writeAtomic("KS360.DAT", kScript);
    EXPECT_TRUE(files.exists("KS360.DAT"));
    EXPECT_EQ(files.read("KS360.DAT", 1000), kScript);
    EXPECT_EQ(files.read("KS360.DAT", 3), kScript.substr(0, 3));
    files.writeAtomic("KS360.DAT", "new");
    EXPECT_EQ(files.files.at("KS360.DAT"), "new");
    EXPECT_EQ(files.writes, 2);

    auto e = errorOf([&] { files.read("usnocap1.txt", 10); });
    EXPECT_EQ(e.number(), kFileNotFound);
    EXPECT_EQ(e.cause(), "usnocap1.txt: " + std::string(std::strerror(ENOENT)));
}

TEST(MemoryFiles, InjectedWriteFailuresKeepTheOldContent) {
    struct Case {
        int err;
        int number;
    };
    const Case cases[] = {{ENOSPC, kDiskFull}, {EDQUOT, kDiskFull}, {EACCES, kPermissionDenied},
                          {EROFS, kPermissionDenied}, {ENOTDIR, kPathNotFound}, {EMFILE, kPathFileAccess}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::strerror(c.err));
        MemoryFiles files;
        files.files["KS360.DAT"] = kScript;
        files.failWrites = c.err;
        for (int attempt = 0; attempt < 2; ++attempt) {
            auto e = errorOf([&] { files.writeAtomic("KS360.DAT", "half"); });
            EXPECT_EQ(e.number(), c.number);
            EXPECT_EQ(e.cause(), "KS360.DAT: " + std::string(std::strerror(c.err)));
        }
        EXPECT_EQ(files.files.at("KS360.DAT"), kScript);
        EXPECT_EQ(files.writes, 0);

        files.failWrites.reset();
        files.writeAtomic("KS360.DAT", "whole");
        EXPECT_EQ(files.files.at("KS360.DAT"), "whole");
    }
}

TEST(MemoryFiles, MoveAsideAndRemoveBehaveAsOnDisk) {
    MemoryFiles files;
    files.files = {{"KS360.DAT", "damaged"}, {"KS360.BAK", "older"}};
    files.moveAside("KS360.DAT", "KS360.BAK");
    EXPECT_EQ(files.files, (std::map<std::string, std::string>{{"KS360.BAK", "damaged"}}));
    EXPECT_EQ(errorOf([&] { files.moveAside("KS360.DAT", "KS360.BAK"); }).number(), kFileNotFound);
    files.moveAside("KS360.BAK", "KS360.BAK");
    EXPECT_EQ(files.files.at("KS360.BAK"), "damaged");
    files.remove("KS360.BAK");
    files.remove("KS360.BAK");
    EXPECT_TRUE(files.files.empty());
}

}  // namespace
}  // namespace synclok
