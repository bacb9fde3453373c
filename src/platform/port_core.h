// What every serial port has in common, real or simulated.
//
// A port is open on a device or closed; while open it fills a bounded
// receive buffer; once its device vanished it is broken and says so on its
// next use; and its failures are RuntimeErrors with fixed numbers and the
// device path in the cause. TtyPort, the built-in modem and the test ports
// each keep a PortCore for all of that, so a simulated line cannot fail in
// a way the real one does not, or with other words.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "platform/byte_time.h"
#include "platform/runtime_error.h"

namespace synclok {

class PortCore {
public:
    // Open on path: the buffer empty, not broken, no overruns counted.
    void open(const std::string& path);
    // Names another device for the session that goes on (a reopen that
    // never dropped DTR keeps its call and its bytes).
    void rename(const std::string& path) { path_ = path; }
    // Closed: buffered bytes and a break are forgotten. The path stays, so
    // a later use can name the port it found closed.
    void close();
    bool isOpen() const { return open_; }
    const std::string& path() const { return path_; }

    // Bytes that arrived, all taken from the device at `at`: kept while the
    // buffer has room, the rest dropped and counted, oldest first kept, as a
    // UART overrun does. A closed or broken port takes nothing. Each is
    // stamped with the last quiet look (sawQuiet) unless `at` names one.
    void receive(std::string_view bytes, ByteTime at);
    // A look at the device that ended at monotonicMicros found nothing more
    // to read: whatever comes next arrived after it.
    void sawQuiet(std::int64_t monotonicMicros) { quiet_ = monotonicMicros; }
    // The last quiet look's moment; 0 before the first since the open.
    std::int64_t lastQuietLook() const { return quiet_; }
    // Bytes waiting; raises 52 when closed, 57 when broken and drained
    // (bytes that arrived before the device went are still delivered).
    std::size_t waiting() const;
    // Takes the next byte; raises like waiting(), 62 when none is waiting.
    std::uint8_t readByte();
    // The stamp of the byte readByte() last returned; zero since the last
    // open or close.
    ByteTime lastByteTime() const { return last_; }
    // Bytes waiting, without any check: for a test harness's bookkeeping.
    std::size_t buffered() const { return received_.size(); }
    // Received bytes dropped because the buffer was full, since the open.
    std::size_t overruns() const { return overruns_; }

    // Raises 52 when closed.
    void requireOpen() const;
    // Raises 52 when closed, 57 when broken: before a write or a carrier
    // check, which have nothing left to deliver.
    void requireWorking() const;

    // The device vanished. err is the operating system's reason, or 0 for
    // a hang-up that gave none.
    void markBroken(int err);
    bool broken() const { return broken_; }
    [[noreturn]] void raiseBroken() const;

    // The error of an open of path that failed with err: a port held by
    // another program is 68 in words the user can act on; anything else is
    // numbered from errno with the system's own words.
    static RuntimeError openFailure(const std::string& path, int err);
    // 55: the port is open already.
    static RuntimeError alreadyOpen(const std::string& path);
    // A device operation that failed with err, numbered from errno.
    RuntimeError failure(int err) const;
    // 24: the device took no bytes within the write's time.
    RuntimeError stalled() const;

private:
    bool open_ = false;
    bool broken_ = false;
    std::string path_;
    std::string brokenCause_;
    struct Received {
        std::uint8_t byte;
        ByteTime at;
    };
    std::deque<Received> received_;
    ByteTime last_;
    std::int64_t quiet_ = 0;
    std::size_t overruns_ = 0;
};

}  // namespace synclok
