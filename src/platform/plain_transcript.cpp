// Printed text to plain lines.
#include "platform/plain_transcript.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include <sys/stat.h>
#include <unistd.h>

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

void PlainTranscript::waiting() {
    if (!line_.empty()) flush();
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

bool isJournalStream(const char* journalStream, int fd) {
    if (!journalStream) return false;
    unsigned long long device = 0, inode = 0;
    char end = 0;
    if (std::sscanf(journalStream, "%llu:%llu%c", &device, &inode, &end) != 2) return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0) return false;
    return static_cast<unsigned long long>(st.st_dev) == device && static_cast<unsigned long long>(st.st_ino) == inode;
}

std::string isoUtcMillis(std::int64_t utcMicros) {
    using namespace std::chrono;
    const sys_time<milliseconds> t{floor<milliseconds>(microseconds{utcMicros})};
    const sys_days day = floor<days>(t);
    const year_month_day ymd{day};
    const hh_mm_ss<milliseconds> hms{t - day};
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", int(ymd.year()), unsigned(ymd.month()),
                  unsigned(ymd.day()), int(hms.hours().count()), int(hms.minutes().count()),
                  int(hms.seconds().count()), int(hms.subseconds().count()));
    return text;
}

RunLog::RunLog() : stamped_(!isJournalStream(std::getenv("JOURNAL_STREAM"), STDERR_FILENO)) {}

void RunLog::write(const std::string& line) const {
    using namespace std::chrono;
    const std::int64_t now = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    const std::string out = (stamped_ ? isoUtcMillis(now) + " " : std::string()) + line + "\n";
    std::fputs(out.c_str(), stderr);
    std::fflush(stderr);
}

void RunLog::writeLines(const std::string& text) const {
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        write(text.substr(start, end - start));
    if (start < text.size()) write(text.substr(start));
}

}  // namespace synclok
