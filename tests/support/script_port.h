// A serial device that delivers scripted bytes at scripted fake times and
// records what the program writes.
#pragma once

#include <deque>
#include <map>
#include <string>

#include "platform/runtime_error.h"
#include "platform/serial_port.h"
#include "platform/time_source.h"

namespace synclok::testing {

class ScriptPort : public SerialPort {
public:
    explicit ScriptPort(const WorldTime& world) : world_(world), start_(world.nowMicros()) {}

    // Bytes that arrive seconds after the port was made.
    ScriptPort& at(double seconds, std::string bytes) {
        script_.emplace(static_cast<std::int64_t>(seconds * 1e6), std::move(bytes));
        return *this;
    }

    void open(const std::string&, const LineParameters&) override { open_ = true; }
    void close() override { open_ = false; }
    bool isOpen() const override { return open_; }
    std::size_t waiting() override { return buffer_.size(); }
    std::uint8_t readByte() override {
        std::uint8_t b = static_cast<std::uint8_t>(buffer_.front());
        buffer_.pop_front();
        return b;
    }
    void write(std::string_view b) override { sent += b; }
    bool carrier() override { return carrierOn; }
    void pump() override {
        std::int64_t now = elapsed();
        while (!script_.empty() && script_.begin()->first <= now) {
            for (char c : script_.begin()->second) buffer_.push_back(c);
            script_.erase(script_.begin());
        }
    }
    std::optional<std::int64_t> nextEvent() const override {
        if (script_.empty()) return std::nullopt;
        return start_ + script_.begin()->first;
    }

    std::string sent;
    bool carrierOn = false;

private:
    std::int64_t elapsed() const { return world_.nowMicros() - start_; }
    const WorldTime& world_;
    std::int64_t start_;
    std::multimap<std::int64_t, std::string> script_;
    std::deque<char> buffer_;
    bool open_ = false;
};

}  // namespace synclok::testing
