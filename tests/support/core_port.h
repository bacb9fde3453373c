// The part every scripted test port shares: the real ports' receive
// buffer, break and errors, so a test port fails exactly as TtyPort and
// the built-in modem do. A test port adds only what arrives and when.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/port_core.h"
#include "platform/serial_port.h"

namespace synclok::testing {

class CorePort : public SerialPort {
public:
    void open(const std::string& device, const LineParameters&) override { core_.open(device); }
    void close() override { core_.close(); }
    bool isOpen() const override { return core_.isOpen(); }
    std::size_t waiting() override { return core_.waiting(); }
    std::uint8_t readByte() override { return core_.readByte(); }
    ByteTime lastByteTime() const override { return core_.lastByteTime(); }
    // What was written, once the port has checked it can take it.
    void write(std::string_view bytes) override {
        core_.requireWorking();
        onWrite(bytes);
    }

protected:
    virtual void onWrite(std::string_view bytes) = 0;
    PortCore core_;
};

}  // namespace synclok::testing
