// The clock-set log: the clocks read before a set, a line after it.
#include "platform/clock_set_log.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/runtime_error.h"

namespace synclok {
namespace {

std::int64_t readNs(clockid_t id) {
    timespec ts{};
    clock_gettime(id, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

bool loggable(mode_t mode) { return S_ISREG(mode) || S_ISCHR(mode); }

[[noreturn]] void notAFile(const std::string& path) {
    throw RuntimeError(kPathFileAccess, path + ": not a regular file or a character device");
}

class LogFile final : public LogLines {
public:
    explicit LogFile(int fd) : fd_(fd) {}
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;
    ~LogFile() override { ::close(fd_); }

    // One write for the whole line, so lines of two runs never mix; a
    // short write is a full disk.
    int append(std::string_view line) override {
        ssize_t n;
        do n = ::write(fd_, line.data(), line.size());
        while (n < 0 && errno == EINTR);
        if (n < 0) return errno;
        return static_cast<std::size_t>(n) == line.size() ? 0 : ENOSPC;
    }

private:
    int fd_;
};

}  // namespace

std::unique_ptr<LogLines> openClockLogFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0644);
    if (fd < 0) {
        const int err = errno;
        // A FIFO without a reader, or a socket, refuses a non-blocking open.
        struct stat st {};
        if (err == ENXIO && ::stat(path.c_str(), &st) == 0 && !loggable(st.st_mode)) notAFile(path);
        throw RuntimeError(fileErrorNumber(err), osCause(path, err));
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !loggable(st.st_mode)) {
        ::close(fd);
        notAFile(path);
    }
    return std::make_unique<LogFile>(fd);
}

ClockSetLog::ClockSetLog(UtcClock& clock, const std::string& path) : ClockSetLog(clock, openClockLogFile(path), path) {}

ClockSetLog::ClockSetLog(UtcClock& clock, std::unique_ptr<LogLines> lines, std::string path)
    : clock_(clock), lines_(std::move(lines)), path_(std::move(path)) {}

int ClockSetLog::setMicros(std::int64_t utcMicros) {
    // The monotonic clock first: it is what times the set from outside.
    const std::int64_t monotonicNs = readNs(CLOCK_MONOTONIC);
    const std::int64_t realNs = readNs(CLOCK_REALTIME);
    const std::int64_t before = clock_.nowMicros();
    if (const int err = clock_.setMicros(utcMicros); err != 0) return err;
    char line[96];
    const int n = std::snprintf(line, sizeof line, "%lld %lld %lld %lld\n", static_cast<long long>(utcMicros),
                                static_cast<long long>(realNs / 1000), static_cast<long long>(before),
                                static_cast<long long>(monotonicNs));
    // The set stands whatever becomes of its line; the first failure is
    // what the run reports.
    if (const int err = lines_->append(std::string_view(line, static_cast<std::size_t>(n))); err != 0 && failure_.empty())
        failure_ = osCause(path_, err);
    return 0;
}

}  // namespace synclok
