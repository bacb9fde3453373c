// Reading and writing the script file.
//
// The reader takes items from the text as a stream: blanks before an item
// are skipped, a quoted text runs to the next quote, an unquoted text to the
// next comma or line end, an integer to a blank, comma or line end. Zero
// bytes are skipped and a Ctrl-Z ends the file. A line end is CR LF, CR or
// LF, so a file edited with a Linux editor reads as intended.
#include "settings/script_file.h"

#include <cmath>

#include "platform/files.h"
#include "platform/runtime_error.h"
#include "settings/settings.h"
#include "shell/shell.h"
#include "shell/screen.h"

namespace synclok {
namespace {

class ItemStream {
public:
    explicit ItemStream(std::string_view data) {
        // Ctrl-Z is the end of the file; zero bytes are not there at all.
        for (char c : data) {
            if (c == 26) break;
            if (c != 0) bytes_.push_back(c);
        }
    }

    bool atEnd() const { return pos_ >= bytes_.size(); }
    char peek() const { return bytes_[pos_]; }
    void skip() { ++pos_; }

    void skipBlanks() {
        while (!atEnd() && peek() == ' ') skip();
    }
    static bool isLineEnd(char c) { return c == '\r' || c == '\n'; }
    // Consumes one line end (CR LF, CR or LF) if one comes next.
    void consumeLineEnd() {
        if (atEnd()) return;
        if (peek() == '\r') {
            skip();
            if (!atEnd() && peek() == '\n') skip();
        } else if (peek() == '\n') {
            skip();
        }
    }
    // After an item: blanks, then one comma or one line end.
    void consumeDelimiter() {
        skipBlanks();
        if (atEnd()) return;
        if (peek() == ',')
            skip();
        else
            consumeLineEnd();
    }

private:
    std::string bytes_;
    std::size_t pos_ = 0;
};

void append(std::string& item, char c) {
    if (item.size() < kMaxItemLength) item.push_back(c);
}

std::string readText(ItemStream& in) {
    std::string item;
    if (in.peek() == '"') {
        in.skip();
        while (!in.atEnd() && in.peek() != '"') {
            append(item, in.peek());
            in.skip();
        }
        if (!in.atEnd()) in.skip();
    } else {
        while (!in.atEnd() && in.peek() != ',' && !ItemStream::isLineEnd(in.peek())) {
            append(item, in.peek());
            in.skip();
        }
    }
    in.consumeDelimiter();
    return item;
}

std::string readInteger(ItemStream& in) {
    std::string item;
    while (!in.atEnd() && in.peek() != ' ' && in.peek() != ',' && !ItemStream::isLineEnd(in.peek())) {
        append(item, in.peek());
        in.skip();
    }
    in.consumeDelimiter();
    return item;
}

std::string quoted(const std::string& text) { return "\"" + text + "\"\r\n"; }

// Enough of the item to find it in the file, short enough for one row.
constexpr std::size_t kShownItemLength = 20;

// The error alone says only "39 at 4000"; the cause says what to edit.
std::string timeStandardCause(const std::string& item) {
    return std::string(kScriptFileName) + ": item 9 (time standard) is " + item.substr(0, kShownItemLength) +
           ", not 0 to " + std::to_string(kTimeStandards.size() - 1);
}

}  // namespace

std::vector<std::string> readItems(std::string_view data, const std::vector<ItemKind>& kinds) {
    ItemStream in(data);
    std::vector<std::string> items;
    for (ItemKind kind : kinds) {
        in.skipBlanks();
        if (in.atEnd()) throw RuntimeError(kInputPastEnd, std::string(kScriptFileName) + ": ends too early");
        items.push_back(kind == ItemKind::Text ? readText(in) : readInteger(in));
    }
    return items;
}

int integerItem(std::string_view item) {
    std::size_t i = 0;
    bool negative = false;
    if (i < item.size() && (item[i] == '-' || item[i] == '+')) negative = item[i++] == '-';
    long value = 0;
    for (; i < item.size() && item[i] >= '0' && item[i] <= '9'; ++i) {
        value = value * 10 + (item[i] - '0');
        if (value > 32768) value = 32768;  // a 16-bit item; bigger is as bad
    }
    if (negative) value = -value;
    if (value > 32767) value = 32767;
    return static_cast<int>(value);
}

void parseScriptFile(std::string_view data, Settings& s) {
    using K = ItemKind;
    auto items = readItems(data, {K::Text, K::Text, K::Text, K::Text, K::Text, K::Text, K::Text, K::Text,
                                  K::Integer, K::Integer});
    s.serialDevice = items[0];
    s.idString = items[1];
    s.idPrompt = items[2];
    s.wakeUpString = items[3];
    s.setUpString = items[4];
    s.dialString = items[5];
    s.connectResponse = items[6];
    s.noCarrierResponse = items[7];
    s.timeStandard = integerItem(items[8]);
    s.countdownDelay = integerItem(items[9]);
    if (s.timeStandard < 0 || s.timeStandard >= static_cast<int>(kTimeStandards.size()))
        throw RuntimeError(kNoMatchingCase, timeStandardCause(items[8]));
    s.timeStandardName = std::string(timeStandardAt(s.timeStandard).name);
}

std::string formatScriptFile(const Settings& s) {
    return quoted(s.serialDevice) + quoted(s.idString) + quoted(s.idPrompt) + quoted(s.wakeUpString) +
           quoted(s.setUpString) + quoted(s.dialString) + quoted(s.connectResponse) +
           quoted(s.noCarrierResponse) + std::to_string(s.timeStandard) + "\r\n" +
           std::to_string(s.countdownDelay) + "\r\n";
}

void useSettings(Shell& sh, Settings& settings, const Settings& s) {
    settings = s;
    sh.clock.setZoneHours(timeStandardAt(s.timeStandard).hoursFromUtc);
}

void loadSettings(Shell& sh, Settings& settings) {
    std::string data;
    if (!sh.trap.step(kSiteLoadSettings,
                     [&] { data = sh.files.read(std::string(kScriptFileName), kMaxScriptFileSize); }))
        return;
    Settings next = settings;
    if (!sh.trap.step(kSiteLoadSettings, [&] { parseScriptFile(data, next); })) return;
    useSettings(sh, settings, next);
}

std::string olderScriptBackupName(int n) {
    std::string name(kScriptBackupName);
    name.back() = static_cast<char>('0' + n);
    return name;
}

void keepDamagedScriptFile(Files& files) {
    const std::string newest(kScriptBackupName);
    auto backup = [&](int n) { return n == 0 ? newest : olderScriptBackupName(n); };
    // The backups from KS360.BAK on up to the first free name move on by
    // one; with none free, the last move replaces the oldest.
    if (files.isRegularFile(newest)) {
        int free = 1;
        while (free < kOlderScriptBackups && files.isRegularFile(backup(free))) ++free;
        for (int n = free; n >= 1; --n) files.moveAside(backup(n - 1), backup(n));
    }
    files.moveAside(std::string(kScriptFileName), newest);
}

bool saveSettings(Shell& sh, Settings& settings, std::string_view timeStandardKey) {
    ScreenBuffer& s = sh.screen();
    s.clear();
    printCentered(s, 12, "Saving Data - One moment Please");
    double index = 0;
    try {
        index = std::stod(std::string(timeStandardKey));
    } catch (const std::exception&) {
    }
    settings.timeStandard = static_cast<int>(std::nearbyint(index));
    std::string bytes = formatScriptFile(settings);
    return sh.trap.step(kSiteSaveSettings, [&] { sh.files.writeAtomic(std::string(kScriptFileName), bytes); });
}

}  // namespace synclok
