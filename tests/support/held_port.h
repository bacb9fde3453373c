// A device behind a process that is held off the CPU in windows of world
// time: nothing is taken in meanwhile, and what came is taken at once when
// it runs again, as a stopped process finds it. Everything else passes to
// the device as it is.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/serial_port.h"
#include "platform/time_source.h"

namespace synclok::testing {

class HeldPort final : public SerialPort {
public:
    HeldPort(SerialPort& inner, const WorldTime& time) : inner_(inner), time_(time) {}

    // Held for `length` from world time `from`, and again every `period`
    // after it when period is not 0.
    void hold(std::int64_t from, std::int64_t length, std::int64_t period = 0) {
        windows_.push_back({from, length, period});
    }

    void open(const std::string& device, const LineParameters& params) override { inner_.open(device, params); }
    void close() override { inner_.close(); }
    bool isOpen() const override { return inner_.isOpen(); }
    std::size_t waiting() override { return inner_.waiting(); }
    std::uint8_t readByte() override { return inner_.readByte(); }
    ByteTime lastByteTime() const override { return inner_.lastByteTime(); }
    void write(std::string_view bytes) override { inner_.write(bytes); }
    bool carrier() override { return inner_.carrier(); }
    void pump() override {
        if (!heldUntil(time_.nowMicros())) inner_.pump();
    }
    // The device's next event, or the end of the hold it falls in.
    std::optional<std::int64_t> nextEvent() const override {
        auto next = inner_.nextEvent();
        if (next) {
            if (auto until = heldUntil(*next)) next = *until;
        }
        return next;
    }

private:
    struct Window {
        std::int64_t from, length, period;
    };
    std::optional<std::int64_t> heldUntil(std::int64_t t) const {
        std::optional<std::int64_t> until;
        for (const Window& w : windows_) {
            if (t < w.from) continue;
            const std::int64_t into = w.period ? (t - w.from) % w.period : t - w.from;
            if (into < w.length) until = std::max(until.value_or(0), t - into + w.length);
        }
        return until;
    }
    SerialPort& inner_;
    const WorldTime& time_;
    std::vector<Window> windows_;
};

}  // namespace synclok::testing
