// A screen's lines as plain text for a run without a terminal.
#include "platform/plain_transcript.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace synclok {
namespace {

TEST(PlainLine, FrameArtTrimmedOtherBytesEscaped) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"48422 166 153045 UTC", "48422 166 153045 UTC"},
        {"\xBA   3.60   \xBA", "3.60"},
        {"\xC9\xCD\xCD\xBB", ""},
        {"noise \x01\x7F\xE9 here", "noise \\x01\\x7F\\xE9 here"},
        {"\x1b[2J", "\\x1B[2J"},
    };
    for (const auto& k : cases) EXPECT_EQ(plainLine(k.in), k.out) << k.in;
}

TEST(PlainTranscript, OneEventALineAndARedrawInPlaceOnce) {
    std::vector<std::string> lines;
    ScreenBuffer s;
    PlainTranscript t([&](const std::string& l) { lines.push_back(l); });
    s.setListener(&t);
    s.print("Dialing", true);
    s.print("*\r", true);  // a received line ends with its own CR
    s.locate(20, 10);
    s.print("Seconds to TIME-SET ");
    for (const char* figure : {"59.9", "59.8", "59.7"}) {
        s.locate(20, 30);
        s.print(figure);
    }
    s.locate(21, 1);
    s.print("Computer time was:       11:30:43", true);
    t.flush();
    EXPECT_EQ(lines, (std::vector<std::string>{"Dialing", "*", "Seconds to TIME-SET", "59.9",
                                               "Computer time was:       11:30:43"}));
}

// A wait writes the line drawn before it; a clock redrawn in place through
// the waits is still written once, and a cursor placed before a wait keeps
// its place.
TEST(PlainTranscript, AWaitWritesTheLineDrawnBeforeIt) {
    std::vector<std::string> lines;
    ScreenBuffer s;
    PlainTranscript t([&](const std::string& l) { lines.push_back(l); });
    s.setListener(&t);
    s.locate(7, 5);
    s.print("Dialing U.S. Naval Observatory");
    s.waiting();
    EXPECT_EQ(lines, (std::vector<std::string>{"Dialing U.S. Naval Observatory"}));
    for (const char* clock : {"15:30:01", "15:30:02", "15:30:03"}) {
        s.locate(2, 60);
        s.waiting();
        s.print(clock);
        s.waiting();
        s.waiting();
    }
    t.flush();
    EXPECT_EQ(lines, (std::vector<std::string>{"Dialing U.S. Naval Observatory", "15:30:01"}));
}

// Setting the text area puts the cursor at its first row: whatever is
// printed next is a line of its own, not the end of a placed banner.
TEST(PlainTranscript, NewTextAreaStartsANewLine) {
    const char* banner = "****  Connected to US Naval Observatory ****";
    const struct {
        const char* printed;
        bool lineEnd;
        const char* line;
    } cases[] = {{"*\r", false, "*"}, {"Time Signal NOT Received", true, "Time Signal NOT Received"}};
    for (const auto& k : cases) {
        std::vector<std::string> lines;
        ScreenBuffer s;
        PlainTranscript t([&](const std::string& l) { lines.push_back(l); });
        s.setListener(&t);
        s.locate(1, 5);
        s.print(banner);
        s.setTextArea(2, 24);
        s.print(k.printed, k.lineEnd);
        t.flush();
        EXPECT_EQ(lines, (std::vector<std::string>{banner, k.line})) << k.printed;
    }
}

}  // namespace
}  // namespace synclok

namespace synclok {
namespace {

// The journal is recognised by the very file it connected, named by device
// and inode; a value for another file, or one that does not parse, is not it.
TEST(RunLog, StandardErrorIsTheJournalOnlyWhenItIsTheNamedFile) {
    std::FILE* named = std::tmpfile();
    std::FILE* other = std::tmpfile();
    ASSERT_TRUE(named && other);
    struct stat st {};
    ASSERT_EQ(::fstat(::fileno(named), &st), 0);
    const std::string value = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
    EXPECT_TRUE(isJournalStream(value.c_str(), ::fileno(named)));
    EXPECT_FALSE(isJournalStream(value.c_str(), ::fileno(other)));
    for (const std::string& bad : {std::string(""), value + "x", value.substr(0, value.find(':')), std::string("a:b")})
        EXPECT_FALSE(isJournalStream(bad.c_str(), ::fileno(named))) << bad;
    EXPECT_FALSE(isJournalStream(nullptr, ::fileno(named)));
    EXPECT_FALSE(isJournalStream(value.c_str(), -1));
    std::fclose(named);
    std::fclose(other);
}

TEST(RunLog, StampsAreIsoUtcToTheMillisecond) {
    EXPECT_EQ(isoUtcMillis(676'999'845'001'999), "1991-06-15T15:30:45.001Z");
    EXPECT_EQ(isoUtcMillis(0), "1970-01-01T00:00:00.000Z");
    EXPECT_EQ(isoUtcMillis(4'102'444'799'999'999), "2099-12-31T23:59:59.999Z");
}

}  // namespace
}  // namespace synclok
