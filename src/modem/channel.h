// The modem channel: the program's one serial channel, in text mode.
//
// Whether the channel is open is the program's own state, not the port's:
// opening an open channel raises 55 without touching the device, so a redial
// never trips over its own lock. The text mode sits here, above the port:
// tabs go out as blanks to the next multiple of 8 columns, a line feed right
// after a carriage return is not sent, a Ctrl-Z goes out before the close,
// and a received Ctrl-Z is an ordinary byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "platform/serial_port.h"

namespace synclok {

// The speed, parity, data bits and stop bits of a device string
// ("COM1:2400,e,8,1,..."); a field left out or not understood keeps the
// port's default.
LineParameters lineParametersOf(const std::string& device);

class ModemChannel {
public:
    explicit ModemChannel(SerialPort& port) : port_(port) {}

    // device: the full device string, e.g. "COM1:1200,e,7,1,rs,cs,ds,asc";
    // the port is opened at the speed and framing it names. Raises 55 when
    // already open, 68/57 from the port.
    void open(const std::string& device);
    // Sends Ctrl-Z, then closes the port (DTR drops). Harmless when closed.
    void close();
    bool isOpen() const { return open_; }

    // Raise 52 when the channel is not open; 57 from the port once its
    // device vanished, which the channel then remembers (vanished()).
    std::size_t waiting();
    std::uint8_t take();
    void send(std::string_view text);
    bool carrier();
    // The device went away under the open channel (a pulled USB adapter,
    // a closed pseudo-terminal): its port raised 57. Until the next open.
    bool vanished() const { return vanished_; }
    // When the byte take() last returned was taken from the device.
    ByteTime lastByteTime() const { return port_.lastByteTime(); }
    // Bytes taken since the open, and the stamps of the last ones: a mark's
    // arrival is worked out from the bytes sent back to back with it, which
    // are taken, one line at a time, well after the mark itself.
    std::uint64_t taken() const { return taken_; }
    // The stamps of the bytes taken from the count `from` on (at most the
    // last kStampsKept), oldest first.
    std::vector<ByteTime> stampsSince(std::uint64_t from) const;
    static constexpr std::size_t kStampsKept = 256;

    // Maps "COM1:..." / "COM2:..." to a device path.
    void setDevicePaths(std::string com1, std::string com2) {
        com1_ = std::move(com1);
        com2_ = std::move(com2);
    }
    const std::string& devicePath() const { return path_; }
    // The line parameters the last open asked the port for.
    const LineParameters& lineParameters() const { return params_; }
    SerialPort& port() { return port_; }

private:
    void requireOpen() const;
    // Runs a port operation, noting a vanished device on its way out.
    template <class F>
    auto onPort(F&& operation);

    SerialPort& port_;
    bool open_ = false;
    // Set by the program from its options before any open.
    std::string com1_, com2_;
    std::string path_;
    LineParameters params_;
    int outColumn_ = 0;
    std::uint64_t taken_ = 0;
    std::deque<ByteTime> stamps_;
    bool lastWasCr_ = false;
    bool vanished_ = false;
};

}  // namespace synclok
