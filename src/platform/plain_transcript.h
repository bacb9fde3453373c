// The lines a screen prints, as plain text: what a run without a terminal
// writes to standard error, one event a line.
//
// Text printed at the cursor gathers into a line until a line end (a
// carriage return or line feed in the text counts as one), until the
// cursor is placed elsewhere, or until the program waits: a line drawn
// before a wait is written as the wait begins, so its stamp is the time it
// appeared. A line that is nothing but frame art and
// blanks is the screen's drawing, not an event, and is left out; so are
// the frame bytes at either end of a line. Any other control byte or byte
// above 126 is written as \xNN, so the output stays plain ASCII. A text
// placed again at the place of the last placed text (a clock or a
// countdown redrawn in place) is written once.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/screen_buffer.h"

namespace synclok {

class PlainTranscript final : public ScreenListener {
public:
    // write gets each finished line, without its line end.
    explicit PlainTranscript(std::function<void(const std::string&)> write) : write_(std::move(write)) {}
    ~PlainTranscript() override { flush(); }

    void printed(std::string_view text, bool lineEnd) override;
    void moved(int row, int column) override;
    // Writes the line gathered so far; a cursor placed but not yet printed
    // at stays placed.
    void waiting() override;
    // Writes the line gathered so far, if any.
    void flush();

private:
    std::function<void(const std::string&)> write_;
    std::string line_;
    bool placed_ = false;  // the line began at a placed cursor
    int row_ = 0, column_ = 0;
    int lastPlacedRow_ = 0, lastPlacedColumn_ = 0;
};

// One line as the transcript writes it: frame art trimmed, other control
// bytes and bytes above 126 as \xNN; empty when nothing is left.
std::string plainLine(std::string_view bytes);

// Whether descriptor fd is the systemd journal's stream: journalStream is
// JOURNAL_STREAM's value ("DEVICE:INODE", or null when unset), which names
// the stream systemd connected; fd must be that very file, not merely
// inherited beside it (a redirection in a unit's script replaces it).
bool isJournalStream(const char* journalStream, int fd);
// ISO 8601 UTC to the millisecond, as a log line's stamp and a result's
// time are written: "2026-12-31T16:20:05.123Z".
std::string isoUtcMillis(std::int64_t utcMicros);
// Writes each line of a run without a screen to standard error, stamped
// unless standard error is the journal, which stamps its own.
class RunLog {
public:
    RunLog();
    void write(const std::string& line) const;
    // Every line of text, each ending in a line end.
    void writeLines(const std::string& text) const;

private:
    bool stamped_;
};

}  // namespace synclok
