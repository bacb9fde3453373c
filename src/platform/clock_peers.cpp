// The Linux feeds and surroundings over the platform's senders and readers.
#include "platform/clock_peers.h"

#include "platform/chrony_sock.h"
#include "platform/hardware_clock.h"
#include "platform/kernel_clock.h"
#include "platform/ntp_shm.h"

namespace synclok {
namespace {

class ChronySockFeed final : public ReferenceFeed {
public:
    explicit ChronySockFeed(const std::string& path) : sender_(path) {}
    std::string name() const override { return "chronyd at " + sender_.path(); }
    void deliver(const ReferenceSample& sample) override { sender_.send(sample); }

private:
    ChronySockSender sender_;
};

class NtpShmFeed final : public ReferenceFeed {
public:
    explicit NtpShmFeed(int unit) : writer_(unit) {}
    std::string name() const override { return "SHM unit " + std::to_string(writer_.unit()); }
    void deliver(const ReferenceSample& sample) override { writer_.write(sample); }
    // The daemon reads the segment once a second.
    std::int64_t leastSpacingMicros() const override { return 1'000'000; }

private:
    NtpShmWriter writer_;
};

class SystemClockSurroundings final : public ClockSurroundings {
public:
    bool daemonDisciplines() override { return readKernelClockState().disciplined; }
    bool keptSynchronized() override { return synclok::keptSynchronized(readKernelClockState()); }
    void writeHardwareClock(std::int64_t utcMicros) override { synclok::writeHardwareClock(utcMicros); }
};

}  // namespace

std::unique_ptr<ReferenceFeed> makeChronySockFeed(const std::string& path) {
    return std::make_unique<ChronySockFeed>(path);
}

std::unique_ptr<ReferenceFeed> makeNtpShmFeed(int unit) { return std::make_unique<NtpShmFeed>(unit); }

std::unique_ptr<ClockSurroundings> makeSystemClockSurroundings() {
    return std::make_unique<SystemClockSurroundings>();
}

}  // namespace synclok
