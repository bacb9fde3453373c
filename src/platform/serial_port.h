// The serial line to the modem, as the program sees it.
//
// A port is opened on a device with fixed line parameters, keeps its own
// bounded receive buffer (filled by pump(), which idle() calls when the
// descriptor is readable, so no byte waits on a timer), and reports
// carrier detect. Failures are RuntimeErrors carrying the device path and
// the OS reason. A port whose device vanished (hang-up, EIO) is "broken":
// its next operation raises the device error instead of crashing or
// blocking. What every port shares of that (the buffer and its bound, the
// broken state, the errors and their texts) is one piece, PortCore. Each
// byte keeps the moment it was taken from the device (ByteTime).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/byte_time.h"

namespace synclok {

struct LineParameters {
    int baud = 1200;
    char parity = 'E';  // 'N', 'E' or 'O'
    int dataBits = 7;
    int stopBits = 1;
};

// Bytes the receive buffer holds at most; older bytes are kept, newer ones
// dropped, as a UART overrun would.
inline constexpr std::size_t kReceiveBufferSize = 64 * 1024;

class SerialPort {
public:
    virtual ~SerialPort() = default;

    // Opens the device; raises 68 (busy, missing, not permitted),
    // 57 (I/O error) with the device path in the cause.
    virtual void open(const std::string& device, const LineParameters& params) = 0;
    // Drops DTR and releases the device. Harmless when not open.
    virtual void close() = 0;
    virtual bool isOpen() const = 0;

    // Bytes waiting in the receive buffer. Raises when broken.
    virtual std::size_t waiting() = 0;
    // Takes the next byte; only call when waiting() > 0.
    virtual std::uint8_t readByte() = 0;
    // When the byte readByte() last returned was taken from the device;
    // all zero before the first read since the open.
    virtual ByteTime lastByteTime() const = 0;
    // Sends the bytes as they are. Raises when broken.
    virtual void write(std::string_view bytes) = 0;
    // Carrier detect as the modem reports it; false without modem lines.
    virtual bool carrier() = 0;

    // Moves whatever arrived into the receive buffer; called by idle().
    virtual void pump() = 0;
    // Descriptor to poll for arriving bytes, or -1.
    virtual int fd() const { return -1; }
    // For simulated devices: the world time (microseconds) of the next
    // scheduled event, so the event loop wakes for it.
    virtual std::optional<std::int64_t> nextEvent() const { return std::nullopt; }

    // The reader's word that at most spareBytes more bytes can come before
    // one whose moment or answer matters (0: every byte matters). A port
    // whose bytes cost a wake-up each may then let them gather in the
    // device rather than be woken for each; it is asked again before every
    // wait, and holds until the next call.
    virtual void allowGathering(int spareBytes) { (void)spareBytes; }
    // How long from now the event loop may leave the descriptor unwatched
    // and let bytes gather: nothing while every byte is to be taken as it
    // comes. Only after a look that took bytes, and never so long that the
    // byte that matters could be in before the look that follows.
    virtual std::optional<std::int64_t> gatherForMicros() const { return std::nullopt; }
};

}  // namespace synclok
