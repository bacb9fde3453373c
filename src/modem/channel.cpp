// The modem channel's open state and text mode.
#include "modem/channel.h"

#include <cctype>
#include <optional>
#include <vector>

#include "platform/runtime_error.h"

namespace synclok {
namespace {
constexpr char kCtrlZ = 26;

// A whole number of digits only, else nothing.
std::optional<int> digitsValue(const std::string& field) {
    if (field.empty() || field.size() > 6) return std::nullopt;
    int v = 0;
    for (char c : field) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
    }
    return v;
}
}  // namespace

LineParameters lineParametersOf(const std::string& device) {
    LineParameters params;
    const std::size_t colon = device.find(':');
    if (colon == std::string::npos) return params;
    std::vector<std::string> fields;
    std::string field;
    for (char c : device.substr(colon + 1)) {
        if (c == ',') {
            fields.push_back(field);
            field.clear();
        } else {
            field.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
        }
    }
    fields.push_back(field);
    if (auto speed = digitsValue(fields[0]); speed && *speed > 0) params.baud = *speed;
    if (fields.size() > 1 && (fields[1] == "n" || fields[1] == "e" || fields[1] == "o"))
        params.parity = static_cast<char>(std::toupper(static_cast<unsigned char>(fields[1][0])));
    if (fields.size() > 2)
        if (auto bits = digitsValue(fields[2]); bits && *bits >= 5 && *bits <= 8) params.dataBits = *bits;
    if (fields.size() > 3)
        if (auto stop = digitsValue(fields[3]); stop && (*stop == 1 || *stop == 2)) params.stopBits = *stop;
    return params;
}

void ModemChannel::open(const std::string& device) {
    if (open_) throw RuntimeError(kFileAlreadyOpen, path_ + ": already open");
    path_ = device.find("COM2") != std::string::npos ? com2_ : com1_;
    params_ = lineParametersOf(device);
    port_.open(path_, params_);
    open_ = true;
    vanished_ = false;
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

// A port raises 57 only once its device is gone (a broken port): the line
// is not coming back, which the trap needs to know to end the call.
template <class F>
auto ModemChannel::onPort(F&& operation) {
    try {
        return operation();
    } catch (const RuntimeError& e) {
        if (e.number() == kDeviceIoError) vanished_ = true;
        throw;
    }
}

std::size_t ModemChannel::waiting() {
    requireOpen();
    return onPort([&] { return port_.waiting(); });
}

std::uint8_t ModemChannel::take() {
    requireOpen();
    const std::uint8_t b = onPort([&] { return port_.readByte(); });
    ++taken_;
    stamps_.push_back(port_.lastByteTime());
    if (stamps_.size() > kStampsKept) stamps_.pop_front();
    return b;
}

std::vector<ByteTime> ModemChannel::stampsSince(std::uint64_t from) const {
    const std::uint64_t oldest = taken_ - stamps_.size();
    const std::uint64_t start = std::max(from, oldest);
    if (start >= taken_) return {};
    return {stamps_.begin() + static_cast<std::ptrdiff_t>(start - oldest), stamps_.end()};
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
    onPort([&] { port_.write(out); });
}

bool ModemChannel::carrier() {
    requireOpen();
    return onPort([&] { return port_.carrier(); });
}

}  // namespace synclok
