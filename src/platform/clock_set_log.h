// The computer clock with a log of its sets (--clock-log=FILE).
//
// Wraps either clock, the machine's or the virtual one, and after every
// set the clock took appends one line to the file:
//
//   NEW_US REAL_US BEFORE_US MONOTONIC_NS
//
// the time set and the system clock's time at the set (CLOCK_REALTIME),
// both in microseconds since the epoch; the computer clock's own time just
// before the set, so NEW_US - BEFORE_US is the correction it made; and
// CLOCK_MONOTONIC in nanoseconds at the set, which a benchmark compares
// with the moment the simulator wrote the on-time mark. The clocks are read
// before the set and the line is written after it, so the log never delays
// a set. A refused set writes nothing.
//
// The file is opened without blocking and only when it is a regular file
// or a character device (/dev/null): a FIFO nobody reads would hold the
// run before its call, and a write to it would hold the set. A line that
// cannot be written leaves the clock set; the log keeps the first reason,
// which the run's result names.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/time_source.h"

namespace synclok {

// Where the log's lines go: the file, or a test's own.
class LogLines {
public:
    virtual ~LogLines() = default;
    // Appends one whole line; 0, or the errno of a write that failed.
    virtual int append(std::string_view line) = 0;
};

// The file at path, opened for appending. Throws RuntimeError naming the
// path and the reason when it cannot be opened or is neither a regular
// file nor a character device.
std::unique_ptr<LogLines> openClockLogFile(const std::string& path);

class ClockSetLog : public UtcClock {
public:
    ClockSetLog(UtcClock& clock, const std::string& path);
    // The lines go to lines; path names them in a failure.
    ClockSetLog(UtcClock& clock, std::unique_ptr<LogLines> lines, std::string path);
    ClockSetLog(const ClockSetLog&) = delete;
    ClockSetLog& operator=(const ClockSetLog&) = delete;

    std::int64_t nowMicros() const override { return clock_.nowMicros(); }
    int setMicros(std::int64_t utcMicros) override;

    // Why a set the clock took is missing from the log ("PATH: No space
    // left on device"); empty while every line was written.
    const std::string& failure() const { return failure_; }

private:
    UtcClock& clock_;
    std::unique_ptr<LogLines> lines_;
    std::string path_;
    std::string failure_;
};

}  // namespace synclok
