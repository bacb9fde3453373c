// The shared part of every serial port: open state, the bounded receive
// buffer, the broken state, and the texts of the port's errors.
#include "platform/port_core.h"

#include <algorithm>
#include <cerrno>

#include "platform/serial_port.h"

namespace synclok {
namespace {

constexpr const char* kBusyText = "busy, held by another program";
constexpr const char* kDisconnectedText = "device disconnected";
constexpr const char* kNotOpenText = "serial port not open";
constexpr const char* kNoByteText = "no byte waiting";
constexpr const char* kStalledText = "device does not accept data";

std::string pathCause(const std::string& path, const char* text) { return path + ": " + text; }

}  // namespace

void PortCore::open(const std::string& path) {
    open_ = true;
    broken_ = false;
    path_ = path;
    brokenCause_.clear();
    received_.clear();
    last_ = {};
    quiet_ = 0;
    overruns_ = 0;
}

void PortCore::close() {
    open_ = false;
    broken_ = false;
    brokenCause_.clear();
    received_.clear();
    last_ = {};
}

void PortCore::receive(std::string_view bytes, ByteTime at) {
    if (!open_ || broken_) return;
    const std::size_t room = kReceiveBufferSize - received_.size();
    const std::size_t keep = std::min(room, bytes.size());
    if (at.quietMonotonicMicros == 0) at.quietMonotonicMicros = quiet_;
    for (std::size_t i = 0; i < keep; ++i) received_.push_back(Received{static_cast<std::uint8_t>(bytes[i]), at});
    overruns_ += bytes.size() - keep;
}

std::size_t PortCore::waiting() const {
    requireOpen();
    if (received_.empty() && broken_) raiseBroken();
    return received_.size();
}

std::uint8_t PortCore::readByte() {
    if (waiting() == 0) throw RuntimeError(kInputPastEnd, pathCause(path_, kNoByteText));
    const Received next = received_.front();
    received_.pop_front();
    last_ = next.at;
    return next.byte;
}

void PortCore::requireOpen() const {
    if (!open_) throw RuntimeError(kFileNotOpen, path_.empty() ? std::string(kNotOpenText) : pathCause(path_, kNotOpenText));
}

void PortCore::requireWorking() const {
    requireOpen();
    if (broken_) raiseBroken();
}

void PortCore::markBroken(int err) {
    broken_ = true;
    brokenCause_ = err == 0 ? pathCause(path_, kDisconnectedText) : osCause(path_, err);
}

void PortCore::raiseBroken() const { throw RuntimeError(kDeviceIoError, brokenCause_); }

RuntimeError PortCore::openFailure(const std::string& path, int err) {
    if (err == EWOULDBLOCK || err == EBUSY) return RuntimeError(kDeviceUnavailable, pathCause(path, kBusyText));
    return RuntimeError(deviceErrorNumber(err), osCause(path, err));
}

RuntimeError PortCore::alreadyOpen(const std::string& path) { return RuntimeError(kFileAlreadyOpen, osCause(path, EBUSY)); }

RuntimeError PortCore::failure(int err) const { return RuntimeError(deviceErrorNumber(err), osCause(path_, err)); }

RuntimeError PortCore::stalled() const { return RuntimeError(kDeviceTimeout, pathCause(path_, kStalledText)); }

}  // namespace synclok
