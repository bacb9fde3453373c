// Printed text to plain lines.
#include "platform/plain_transcript.h"

#include <cstdio>

namespace synclok {
namespace {

// Code page 437's shades, box lines and blocks: what frames are drawn of.
bool isFrameArt(unsigned char c) { return c >= 0xB0 && c <= 0xDF; }
bool isTrimmed(unsigned char c) { return c == ' ' || isFrameArt(c); }

}  // namespace

std::string plainLine(std::string_view bytes) {
    std::size_t first = 0, end = bytes.size();
    while (first < end && isTrimmed(static_cast<unsigned char>(bytes[first]))) ++first;
    while (end > first && isTrimmed(static_cast<unsigned char>(bytes[end - 1]))) --end;
    std::string out;
    for (std::size_t i = first; i < end; ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c < 32 || c > 126) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

void PlainTranscript::printed(std::string_view text, bool lineEnd) {
    for (char ch : text) {
        if (ch == '\r' || ch == '\n') {
            flush();
            continue;
        }
        line_ += ch;
    }
    if (lineEnd) flush();
}

void PlainTranscript::moved(int row, int column) {
    flush();
    placed_ = true;
    row_ = row;
    column_ = column;
}

void PlainTranscript::flush() {
    const std::string text = plainLine(line_);
    line_.clear();
    const bool wasPlaced = placed_;
    placed_ = false;
    if (text.empty()) return;
    if (wasPlaced) {
        if (row_ == lastPlacedRow_ && column_ == lastPlacedColumn_) return;
        lastPlacedRow_ = row_;
        lastPlacedColumn_ = column_;
    }
    write_(text);
}

}  // namespace synclok
