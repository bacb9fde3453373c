// The modem channel's open state and text mode.
#include "modem/channel.h"

#include "platform/runtime_error.h"

namespace synclok {
namespace {
constexpr char kCtrlZ = 26;
}

void ModemChannel::open(const std::string& device) {
    if (open_) throw RuntimeError(kFileAlreadyOpen, path_ + ": already open");
    path_ = device.find("COM2") != std::string::npos ? com2_ : com1_;
    port_.open(path_, LineParameters{});
    open_ = true;
    outColumn_ = 0;
    lastWasCr_ = false;
}

void ModemChannel::close() {
    if (!open_) return;
    open_ = false;
    // The Ctrl-Z that text mode sends before closing; a vanished device
    // must not stop the close from releasing the port.
    try {
        port_.write(std::string_view(&kCtrlZ, 1));
    } catch (const RuntimeError&) {
    }
    port_.close();
}

void ModemChannel::requireOpen() const {
    if (!open_) throw RuntimeError(kFileNotOpen, "modem channel not open");
}

std::size_t ModemChannel::waiting() {
    requireOpen();
    return port_.waiting();
}

std::uint8_t ModemChannel::take() {
    requireOpen();
    return port_.readByte();
}

void ModemChannel::send(std::string_view text) {
    requireOpen();
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        if (ch == '\t') {
            do {
                out.push_back(' ');
                ++outColumn_;
            } while (outColumn_ % 8 != 0);
            lastWasCr_ = false;
            continue;
        }
        if (ch == '\n' && lastWasCr_) {
            lastWasCr_ = false;
            continue;
        }
        out.push_back(ch);
        lastWasCr_ = ch == '\r';
        outColumn_ = (ch == '\r' || ch == '\n') ? 0 : outColumn_ + 1;
    }
    port_.write(out);
}

bool ModemChannel::carrier() {
    requireOpen();
    return port_.carrier();
}

}  // namespace synclok
