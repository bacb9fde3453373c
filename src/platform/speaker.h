// The speaker for the main screen's ticks.
//
// A tone is asked for and the call returns at once; the device ends it by
// itself. On a Linux virtual console the kernel's KDMKTONE plays it; in an
// ordinary terminal emulator there is no speaker to drive, so ticks are
// silent there. Tests record what was asked for.
#pragma once

#include <vector>

namespace synclok {

class Speaker {
public:
    virtual ~Speaker() = default;
    virtual void tone(int frequencyHz, int durationMs) = 0;
};

class SilentSpeaker : public Speaker {
public:
    void tone(int, int) override {}
};

class RecordingSpeaker : public Speaker {
public:
    struct Tone {
        int frequencyHz;
        int durationMs;
    };
    void tone(int frequencyHz, int durationMs) override { tones.push_back({frequencyHz, durationMs}); }
    std::vector<Tone> tones;
};

// KDMKTONE on the controlling virtual console, when there is one.
class VtSpeaker : public Speaker {
public:
    // Opens the console; isAvailable() tells whether tones will sound.
    VtSpeaker();
    ~VtSpeaker() override;
    VtSpeaker(const VtSpeaker&) = delete;
    VtSpeaker& operator=(const VtSpeaker&) = delete;
    bool isAvailable() const { return fd_ >= 0; }
    void tone(int frequencyHz, int durationMs) override;

private:
    int fd_ = -1;
};

}  // namespace synclok
