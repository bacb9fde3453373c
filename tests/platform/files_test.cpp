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
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <set>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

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
        std::string cause;
    };
    const Case cases[] = {
        {"nodir/KS360.DAT", kPathNotFound, std::strerror(ENOENT)},
        {"plainfile/KS360.DAT", kPathNotFound, std::strerror(ENOTDIR)},
        {"KS360.DAT", kPathFileAccess, "a directory, not a regular file"},
    };
    PosixFiles files(dir_);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto e = errorOf([&] { files.writeAtomic(c.name, kScript); });
        EXPECT_EQ(e.number(), c.number);
        EXPECT_EQ(e.cause(), std::string(c.name) + ": " + c.cause);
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
// "permission denied" from the file system. The file is not at fault, the
// directory is, and the cause says so.
TEST(PosixFilesRefused, ADirectoryThatTakesNoFilesIs70AndNamesTheDirectory) {
    struct statfs st {};
    constexpr long kSysfsMagic = 0x62656572;
    if (statfs("/sys", &st) != 0 || st.f_type != kSysfsMagic) GTEST_SKIP() << "/sys is not sysfs here";
    PosixFiles files("/sys");
    auto e = errorOf([&] { files.writeAtomic("KS360.DAT", kScript); });
    EXPECT_EQ(e.number(), kPermissionDenied);
    EXPECT_EQ(e.cause(), "/sys: " + std::string(std::strerror(EACCES)));
}

// Permission bits do not hold root back, so this one needs an ordinary
// user; the sysfs case above covers the same path for root.
TEST_F(PosixFilesTest, AReadOnlyDirectoryIsNamedNotTheFile) {
    if (geteuid() == 0) GTEST_SKIP() << "root writes into a read-only directory";
    plant("KS360.DAT", kScript);
    ASSERT_EQ(chmod(dir_.c_str(), 0555), 0);
    PosixFiles files(dir_);
    auto e = errorOf([&] { files.writeAtomic("KS360.DAT", "new"); });
    chmod(dir_.c_str(), 0755);
    EXPECT_EQ(e.number(), kPermissionDenied);
    EXPECT_EQ(e.cause(), fs::canonical(dir_).string() + ": " + std::strerror(EACCES));
    EXPECT_EQ(slurp("KS360.DAT"), kScript);
}

// --- Files that are not regular files -------------------------------------

// Runs fn, but gives up after a few seconds instead of hanging the suite;
// unblock is called to free fn when it is stuck.
template <typename F, typename U>
bool finishesPromptly(F&& fn, U&& unblock) {
    auto done = std::async(std::launch::async, std::forward<F>(fn));
    if (done.wait_for(std::chrono::seconds(5)) == std::future_status::ready) return true;
    unblock();
    done.wait();
    return false;
}

void makeSocket(const std::string& path) {
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), sizeof addr.sun_path);
    std::strcpy(addr.sun_path, path.c_str());
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    close(fd);
}

// A FIFO would hold an open until a writer came; a device or a socket is
// no settings file either. Each is refused at once, with what it is.
TEST_F(PosixFilesTest, ReadingWhatIsNotARegularFileIsRefusedAtOnceWithItsKind) {
    struct Case {
        const char* name;
        std::function<void(const std::string&)> make;
        const char* kind;
    };
    const Case cases[] = {
        {"FIFO", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0644), 0); }, "a FIFO"},
        {"directory", [](const std::string& p) { fs::create_directory(p); }, "a directory"},
        {"link to a device", [](const std::string& p) { fs::create_symlink("/dev/null", p); },
         "a character device"},
        {"socket", [](const std::string& p) { makeSocket(p); }, "a socket"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir_ + "/KS360.DAT";
        c.make(path);
        PosixFiles files(dir_);
        RuntimeError e(0);
        bool prompt = finishesPromptly([&] { e = errorOf([&] { files.read("KS360.DAT", 1 << 16); }); },
                                       [&] { ::close(::open(path.c_str(), O_WRONLY | O_NONBLOCK)); });
        EXPECT_TRUE(prompt) << "the read waited for a writer";
        EXPECT_EQ(e.number(), kPathFileAccess);
        EXPECT_EQ(e.cause(), std::string("KS360.DAT: ") + c.kind + ", not a regular file");
        fs::remove(path);
    }
}

// Following a link to a device and renaming over it would replace the
// device node; a save refuses, and leaves it and the link as they were.
TEST_F(PosixFilesTest, ASaveDoesNotReplaceWhatIsNotARegularFile) {
    fs::create_directory(dir_ + "/sub");
    ASSERT_EQ(mkfifo((dir_ + "/sub/pipe").c_str(), 0644), 0);
    fs::create_symlink("sub/pipe", dir_ + "/KS360.DAT");
    PosixFiles files(dir_);
    auto e = errorOf([&] { files.writeAtomic("KS360.DAT", kScript); });
    EXPECT_EQ(e.number(), kPathFileAccess);
    EXPECT_EQ(e.cause(), "KS360.DAT: a FIFO, not a regular file");
    EXPECT_TRUE(fs::is_fifo(dir_ + "/sub/pipe"));
    EXPECT_TRUE(fs::is_symlink(dir_ + "/KS360.DAT"));
    EXPECT_EQ(fs::directory_iterator(dir_ + "/sub")->path().filename(), "pipe");
}

// --- Symbolic links -------------------------------------------------------

// A user who keeps the settings elsewhere and links them in keeps the link;
// the file it names gets the new settings, written beside it.
TEST_F(PosixFilesTest, ASaveThroughASymbolicLinkReplacesItsTarget) {
    struct Case {
        const char* name;
        std::string link;    // what KS360.DAT points at
        std::string target;  // the file that must end up with the data, under dir_
        bool targetExists;
    };
    const Case cases[] = {
        {"relative link", "sub/mine.dat", "sub/mine.dat", true},
        {"absolute link", "", "sub/mine.dat", true},
        {"link to a link", "hop", "sub/mine.dat", true},
        {"dangling link", "sub/new.dat", "sub/new.dat", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir_);
        fs::create_directories(dir_ + "/sub");
        if (c.targetExists) {
            plant(c.target, "old settings");
            ASSERT_EQ(chmod((dir_ + "/" + c.target).c_str(), 0600), 0);
        }
        fs::create_symlink("sub/mine.dat", dir_ + "/hop");
        fs::create_symlink(c.link.empty() ? dir_ + "/" + c.target : c.link, dir_ + "/KS360.DAT");

        PosixFiles files(dir_);
        files.writeAtomic("KS360.DAT", kScript);
        EXPECT_TRUE(fs::is_symlink(dir_ + "/KS360.DAT"));
        EXPECT_EQ(slurp(c.target), kScript);
        EXPECT_EQ(files.read("KS360.DAT", 1 << 16), kScript);
        if (c.targetExists) {
            EXPECT_EQ(modeOf(c.target), 0600u);
        }
        EXPECT_EQ(names(), (std::set<std::string>{"KS360.DAT", "hop", "sub"}));
        std::set<std::string> inSub;
        for (const auto& entry : fs::directory_iterator(dir_ + "/sub")) inSub.insert(entry.path().filename());
        EXPECT_EQ(inSub, std::set<std::string>{fs::path(c.target).filename()}) << "temporary file left behind";
    }
}

TEST_F(PosixFilesTest, ALinkLoopIsReportedNotFollowedForever) {
    fs::create_symlink("KS360.DAT", dir_ + "/KS360.DAT");
    PosixFiles files(dir_);
    auto e = errorOf([&] { files.writeAtomic("KS360.DAT", kScript); });
    EXPECT_EQ(e.cause(), "KS360.DAT: " + std::string(std::strerror(ELOOP)));
    EXPECT_TRUE(fs::is_symlink(dir_ + "/KS360.DAT"));
}

// --- What a killed save leaves ----------------------------------------------

// A save killed half-way: the child exceeds a file-size limit while writing
// the temporary file, and the kernel ends it on the spot with SIGXFSZ, as
// a kill -9 would, with no chance to tidy up.
void killedSave(const std::string& dir, const std::string& name) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        rlimit none{0, 0};
        setrlimit(RLIMIT_CORE, &none);
        rlimit small{4096, 4096};
        setrlimit(RLIMIT_FSIZE, &small);
        std::signal(SIGXFSZ, SIG_DFL);
        PosixFiles files(dir);
        files.writeAtomic(name, std::string(100000, 'y'));
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the save was not killed";
}

TEST_F(PosixFilesTest, TheNextStartRemovesWhatAKilledSaveLeft) {
    plant("KS360.DAT", kScript);
    killedSave(dir_, "KS360.DAT");
    ASSERT_EQ(names().size(), 2u) << "the killed save left no temporary file to test with";

    PosixFiles files(dir_);
    files.removeStaleTemporaries("KS360.DAT");
    EXPECT_EQ(names(), std::set<std::string>{"KS360.DAT"});
    EXPECT_EQ(slurp("KS360.DAT"), kScript);
}

// Only the program's own temporaries, and only those no save is writing:
// another copy of the program may be saving in the same directory.
TEST_F(PosixFilesTest, TheSweepKeepsLiveSavesAndTheUsersFiles) {
    plant("KS360.DAT", kScript);
    const std::set<std::string> kept = {"KS360.DAT", "KS360.DAT.old123", "KS360.DAT.synclok-notes.txt",
                                        "KS360.DAT.synclok-Ab1", "usnocap1.txt.synclok-Ab12Cd", "KS360.DAT.synclok-Live01"};
    for (const auto& n : kept)
        if (n != "KS360.DAT") plant(n, "x");
    plant("KS360.DAT.synclok-Ab12Cd", "half");
    int live = ::open((dir_ + "/KS360.DAT.synclok-Live01").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(live, 0);
    ASSERT_EQ(flock(live, LOCK_EX), 0);

    PosixFiles files(dir_);
    files.removeStaleTemporaries("KS360.DAT");
    ::close(live);
    EXPECT_EQ(names(), kept);
}

TEST_F(PosixFilesTest, TheSweepLooksWhereALinkedFileIsSaved) {
    fs::create_directory(dir_ + "/sub");
    plant("sub/mine.dat", kScript);
    fs::create_symlink("sub/mine.dat", dir_ + "/KS360.DAT");
    killedSave(dir_, "KS360.DAT");

    PosixFiles files(dir_);
    files.removeStaleTemporaries("KS360.DAT");
    std::set<std::string> inSub;
    for (const auto& entry : fs::directory_iterator(dir_ + "/sub")) inSub.insert(entry.path().filename());
    EXPECT_EQ(inSub, std::set<std::string>{"mine.dat"});
    EXPECT_EQ(slurp("sub/mine.dat"), kScript);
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

// The directory in the way is KS360.BAK's fault, and the cause must say
// so: blaming KS360.DAT sends the user to the wrong file.
TEST_F(PosixFilesTest, MoveAsideOntoADirectoryNamesTheDirectory) {
    plant("KS360.DAT", "damaged");
    fs::create_directory(dir_ + "/KS360.BAK");
    PosixFiles files(dir_);
    auto e = errorOf([&] { files.moveAside("KS360.DAT", "KS360.BAK"); });
    EXPECT_EQ(e.number(), kPathFileAccess);
    EXPECT_EQ(e.cause(), "KS360.BAK: " + std::string(std::strerror(EISDIR)));
    EXPECT_EQ(slurp("KS360.DAT"), "damaged");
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

// A refusal is the directory's, as on disk, and names it.
TEST(MemoryFiles, InjectedWriteFailuresKeepTheOldContent) {
    struct Case {
        int err;
        int number;
        const char* blamed;
    };
    const Case cases[] = {{ENOSPC, kDiskFull, "KS360.DAT"},          {EDQUOT, kDiskFull, "KS360.DAT"},
                          {EACCES, kPermissionDenied, "/home/jj"},   {EPERM, kPermissionDenied, "/home/jj"},
                          {EROFS, kPermissionDenied, "/home/jj"},    {ENOTDIR, kPathNotFound, "KS360.DAT"},
                          {EMFILE, kPathFileAccess, "KS360.DAT"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::strerror(c.err));
        MemoryFiles files;
        files.directory = "/home/jj";
        files.files["KS360.DAT"] = kScript;
        files.failWrites = c.err;
        for (int attempt = 0; attempt < 2; ++attempt) {
            auto e = errorOf([&] { files.writeAtomic("KS360.DAT", "half"); });
            EXPECT_EQ(e.number(), c.number);
            EXPECT_EQ(e.cause(), std::string(c.blamed) + ": " + std::strerror(c.err));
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

TEST(MemoryFiles, TheSweepTakesOnlyTheNamedFilesTemporaries) {
    MemoryFiles files;
    files.files = {{"KS360.DAT", "ok"}, {"KS360.DAT.synclok-Ab12Cd", "half"}, {"KS360.DAT.old123", "user's"},
                   {"usnocap1.txt.synclok-Ab12Cd", "half"}};
    files.removeStaleTemporaries("KS360.DAT");
    EXPECT_EQ(files.files, (std::map<std::string, std::string>{{"KS360.DAT", "ok"},
                                                               {"KS360.DAT.old123", "user's"},
                                                               {"usnocap1.txt.synclok-Ab12Cd", "half"}}));
}

}  // namespace
}  // namespace synclok
