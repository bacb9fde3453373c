// The model of the 80 x 25 text screen and the console semantics.
//
// The program draws on a ScreenBuffer like a text-mode console: a cursor,
// a colour pair, a text area (the rows that scroll), and a handful of
// control characters that act instead of being drawn. Every
// other byte lands in a cell as a code page 437 glyph. The buffer also holds
// the key queue that idle() fills, so the program never reads a terminal
// directly. A live backend (CursesConsole) renders the cells; tests read
// them back.
//
// Index:
//   Cell                 one character cell: glyph byte, foreground, background
//   ScreenBuffer::print  output at the cursor, with or without a line end
//   setTextArea          rows that scroll; resetTextArea gives the whole screen
//   clear                blanks the text area in the current background
//   pollKey / pushKey    the key queue: "" when empty, 1 or 2 byte key texts
//   rowText / cell       read back for tests and the renderer
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

namespace synclok {

inline constexpr int kRows = 25;
inline constexpr int kColumns = 80;

struct Cell {
    std::uint8_t glyph = ' ';
    std::uint8_t fg = 7;
    std::uint8_t bg = 0;
    bool operator==(const Cell&) const = default;
};

// Told of every print and every move of the cursor, before the cells
// change: a run without a screen writes the printed lines elsewhere.
class ScreenListener {
public:
    virtual ~ScreenListener() = default;
    virtual void printed(std::string_view text, bool lineEnd) = 0;
    // The cursor was placed at (row, column), or the text area cleared.
    virtual void moved(int row, int column) = 0;
    // The program is about to wait: what it drew so far is what a user
    // sees until the wait ends.
    virtual void waiting() {}
};

class ScreenBuffer {
public:
    ScreenBuffer();
    virtual ~ScreenBuffer() = default;

    // Foreground 0..31 (16 and above would blink; kept as given),
    // background 0..15 (8..15 shown as 0..7 by a renderer).
    void setColours(int fg, int bg);
    int foreground() const { return fg_; }
    int background() const { return bg_; }

    // Blanks the text area in the current colours; cursor to its top left.
    void clear();
    // Row 1..25, column 1..80; 0 leaves that coordinate unchanged.
    void locate(int row, int column);
    int row() const { return row_; }
    int column() const { return column_; }
    void showCursor(bool visible) { cursorVisible_ = visible; }
    bool cursorVisible() const { return cursorVisible_; }

    // Output at the cursor; the control characters 7, 9, 10, 11, 12, 13
    // and 28..31 act instead of being drawn.
    void print(std::string_view text, bool lineEnd = false);

    void setTextArea(int top, int bottom);
    void resetTextArea() { setTextArea(1, kRows); }
    int textTop() const { return top_; }
    int textBottom() const { return bottom_; }

    // The console's short warning sound. Counted here; a live console also
    // sounds it.
    virtual void beep() { ++beeps_; }
    int beeps() const { return beeps_; }

    // Ctrl-C is the interrupt that ends the program, unless typed is set:
    // then it is a key like any other (byte 3). A live console puts its
    // terminal in the matching mode.
    virtual void setCtrlCTyped(bool typed) { ctrlCTyped_ = typed; }
    bool ctrlCTyped() const { return ctrlCTyped_; }

    // Key queue. A key is one byte, or two (a zero byte and the scan code)
    // for an extended key.
    std::string pollKey();
    void pushKey(std::string key) { keys_.push_back(std::move(key)); }
    bool keyWaiting() const { return !keys_.empty(); }

    const Cell& cell(int row, int column) const { return cells_[index(row, column)]; }
    // The glyph bytes of one row, 80 characters.
    std::string rowText(int row) const;
    // The glyph bytes of one row from column, count characters.
    std::string textAt(int row, int column, int count) const;
    // True when some row contains text (row 0: any row).
    bool contains(std::string_view text, int row = 0) const;

    // Incremented on every change of a cell (not of the cursor); a renderer
    // compares it with the value it last drew.
    std::uint64_t generation() const { return generation_; }

    // One listener at most; nullptr for none.
    void setListener(ScreenListener* listener) { listener_ = listener; }
    // Called before every wait of the program; tells the listener.
    void waiting() {
        if (listener_) listener_->waiting();
    }

private:
    static int index(int row, int column) { return (row - 1) * kColumns + (column - 1); }
    void put(std::uint8_t glyph);
    void lineEnd();
    void scrollUp();
    void touch() { ++generation_; }

    std::array<Cell, kRows * kColumns> cells_{};
    int row_ = 1;
    int column_ = 1;
    int fg_ = 7;
    int bg_ = 0;
    int top_ = 1;
    int bottom_ = kRows;
    bool cursorVisible_ = true;
    int beeps_ = 0;
    bool ctrlCTyped_ = false;
    std::deque<std::string> keys_;
    std::uint64_t generation_ = 0;
    ScreenListener* listener_ = nullptr;
};

// Key texts used by the program.
namespace key {
inline constexpr char kEsc = 27;
inline constexpr char kReturn = 13;
inline constexpr char kBackspace = 8;
inline constexpr char kCtrlC = 3;
inline constexpr char kCtrlS = 19;
// The one test for the Esc key, whatever else the key text could be.
inline bool isEsc(std::string_view k) { return k.size() == 1 && k[0] == kEsc; }
inline std::string extended(int scanCode) { return std::string{'\0', static_cast<char>(scanCode)}; }
inline bool isExtended(std::string_view k) { return k.size() == 2 && k[0] == '\0'; }
inline constexpr int kAltC = 46;
inline constexpr int kUp = 72, kLeft = 75, kRight = 77, kDown = 80;
inline constexpr int kHome = 71, kEnd = 79, kPgUp = 73, kPgDn = 81, kIns = 82, kDel = 83;
inline constexpr int kF1 = 59;  // F1..F10 are 59..68
}  // namespace key

}  // namespace synclok
