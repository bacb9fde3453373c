// A run without a screen writes each line as it appears, not when the
// screen next moves on: a line held back through a wait would be stamped
// with the wait's end.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/plain_transcript.h"
#include "support/sim_world.h"

namespace synclok::testing {
namespace {

struct Written {
    std::string line;
    std::int64_t at;
};

// The fake time of the first line that holds text.
std::int64_t firstAt(const std::vector<Written>& lines, const std::string& text) {
    for (const Written& w : lines)
        if (w.line.find(text) != std::string::npos) return w.at;
    ADD_FAILURE() << "no line holds " << text;
    return 0;
}

TEST(NoScreenLog, TheDialLineIsWrittenWhenTheCarrierWaitBeginsNotWhenItEnds) {
    SimWorld w;
    w.writeScriptFile();
    w.modem.faults.neverConnects = true;
    std::vector<Written> lines;
    PlainTranscript transcript([&](const std::string& l) { lines.push_back({l, w.time.nowMicros()}); });
    w.screen.setListener(&transcript);
    w.run("A");
    transcript.flush();
    const std::int64_t dialed = firstAt(lines, "Dialing U.S. Naval Observatory");
    const std::int64_t failed = firstAt(lines, "Unable to Complete Call");
    // The carrier wait lasts tens of seconds; the dial line comes at its start.
    EXPECT_GT(failed - dialed, 20 * kMicros);
    // Nothing is written twice in a row, however often the wait redraws.
    for (std::size_t i = 1; i < lines.size(); ++i) EXPECT_NE(lines[i].line, lines[i - 1].line) << i;
}

}  // namespace
}  // namespace synclok::testing
