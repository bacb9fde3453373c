// The live console: a ScreenBuffer shown in a terminal through ncursesw.
//
// The program only ever draws on the buffer; render() brings the terminal
// up to date by drawing the cells that changed since the last render, each
// code page 437 byte as its Unicode glyph, and readKeys() turns what the
// terminal sends into the program's one- and two-byte key texts. The terminal
// runs without echo, line editing or XON/XOFF (so Ctrl-S reaches us) but
// keeps its signal keys. stop() gives the terminal back and can leave the
// last screen behind in it, so the shell continues below the program's
// final picture.
//
// The pure parts are free functions and a small key translator, so they
// are tested without a terminal:
//   colourModeFor, styleFor, pairDefinitions   the screen's colours on the terminal
//   snapshot, changedCells                     what a render has to draw
//   KeyTranslator                              wget_wch results to key texts
//   sgrFor, keptScreenText                     the screen left behind
//   tooSmallNotice, wrapped                    the text for a small terminal
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "platform/screen_buffer.h"

struct screen;  // ncurses' SCREEN, kept out of this header with its macros

namespace synclok {

// How the terminal can show the sixteen text colours.
enum class ColourMode {
    Monochrome,  // no colours: bright as bold, coloured backgrounds reversed
    Eight,       // 8 colours: bright foregrounds as bold
    Sixteen,     // 16 colours: bright foregrounds as the terminal's bright colours
};

// The mode for what curses reports after start_color().
ColourMode colourModeFor(bool hasColours, int colours, int colourPairs);

// The curses (ANSI order) colour number of a screen colour 0..7.
int cursesColour(int pcColour);

// How one cell is drawn in curses terms.
struct CellStyle {
    int pair = 0;
    bool bold = false;
    bool dim = false;
    bool reverse = false;
    bool blank = false;  // draw a blank instead of the glyph
    bool operator==(const CellStyle&) const = default;
};

// The style of a cell in the screen's colours fg 0..31, bg 0..15.
// Blinking (16 and up) is dropped and backgrounds 8..15 show as 0..7. Black on black needs
// no pair of its own: its glyph is invisible, so it is drawn as a blank,
// which lets 8 colours fit the 63 pairs of terminals such as the Linux
// console.
CellStyle styleFor(int fg, int bg, ColourMode mode);

// One colour pair for init_pair.
struct PairDefinition {
    int pair;
    int fg;
    int bg;
};

// Every pair that styleFor can return in the mode.
std::vector<PairDefinition> pairDefinitions(ColourMode mode);

// All cells of a screen, row by row.
using Frame = std::array<Cell, kRows * kColumns>;

// The cells of the buffer as they are now.
Frame snapshot(const ScreenBuffer& screen);

// A cell to draw at a 1-based row and column.
struct CellUpdate {
    int row;
    int column;
    Cell cell;
    bool operator==(const CellUpdate&) const = default;
};

// The cells of now that differ from drawn, in row order.
std::vector<CellUpdate> changedCells(const Frame& drawn, const Frame& now);

// The notice shown instead of the screen on a smaller terminal.
std::string tooSmallNotice(int columns, int rows);

// Text broken into lines of at most width characters, at blanks where it
// can be and inside a word too long for a line.
std::vector<std::string> wrapped(std::string_view text, int width);

// One result of wget_wch: a character, or a curses key code.
struct RawKey {
    bool keyCode;
    std::uint32_t value;
};

// Turns terminal input into key texts. A terminal sends Alt-letter as Esc
// followed at once by the letter, so an Esc is held until the next input
// (or the end of what is waiting) tells the two apart.
class KeyTranslator {
public:
    // The key texts completed by this input (none, one or two).
    std::vector<std::string> feed(RawKey in);
    // Nothing more is waiting: a held Esc was the Esc key itself.
    std::vector<std::string> finish();

private:
    bool escHeld_ = false;
};

// The SGR sequence that sets a cell's colours on a plain terminal.
std::string sgrFor(const Cell& cell, ColourMode mode);

// The screen as UTF-8 lines with colours, each ending in an SGR reset and
// a newline; blanks on black at the end of a row, and rows of nothing else
// at the bottom of the screen, are left out. When more than maxRows rows
// are left, rows of nothing inside the screen go too, the lowest first,
// until it fits: so what follows it on the terminal does not scroll its top
// row away. Rows that show something are never left out.
std::string keptScreenText(const ScreenBuffer& screen, ColourMode mode, int maxRows = kRows);

// The terminal to draw on, opened for reading and writing: the
// controlling terminal, else whichever standard stream is a terminal, so
// that standard output can go to a file or a pipe. -1 when there is no
// terminal at all.
int openTerminalDevice();

// True when the NO_COLOR convention asks for no colours, given the
// variable's value (null when unset): only a value that is not empty does.
bool noColourRequested(const char* value);

class CursesConsole : public ScreenBuffer {
public:
    // Draws on the terminal openTerminalDevice() finds when started.
    CursesConsole() = default;
    // Draws on the terminal behind these streams.
    CursesConsole(std::FILE* in, std::FILE* out);
    ~CursesConsole() override;
    CursesConsole(const CursesConsole&) = delete;
    CursesConsole& operator=(const CursesConsole&) = delete;

    // Takes over the terminal; throws std::runtime_error when there is
    // none, or when it cannot place the cursor (TERM=dumb).
    void start();
    // Gives the terminal back; with keepScreen the last screen is written
    // below so it stays visible, in as many rows as leave linesAfter (what
    // the caller will write to the terminal next) and the shell's prompt
    // on the terminal with the screen's top row. Safe to call twice or from
    // a terminate handler.
    void stop(bool keepScreen, int linesAfter = 0);
    // True between start() and stop().
    bool started() const { return started_; }

    // True when the terminal shows colours (known after start).
    bool hasColours() const { return mode_ != ColourMode::Monochrome; }
    // Descriptor of the keyboard for poll(), or -1 when not started.
    int inputFd() const;

    // Brings the terminal up to date with the buffer and the cursor.
    void render();
    // Moves every waiting key into the key queue; never blocks.
    void readKeys();
    // Takes in the terminal's present size after a resize signal, without
    // relying on curses having seen the signal itself.
    void noteResize();

    // Counts the beep and sounds the terminal's bell.
    void beep() override;
    // Switches the terminal's interrupt character off while Ctrl-C is
    // typed, and back to what it was otherwise; curses keeps the mode
    // across a suspend, and stop() gives the user's own mode back.
    void setCtrlCTyped(bool typed) override;

private:
    struct CursorState {
        int row = 0;
        int column = 0;
        bool visible = false;
        bool operator==(const CursorState&) const = default;
    };

    void setUpColours();
    // True while the terminal is smaller than the screen.
    bool tooSmall() const;
    // Queues a key text, unless the notice hides the screen.
    void takeKey(std::string text);
    void drawCell(int row, int column, const Cell& cell);
    void placeCursor(const CursorState& cursor);

    void openOwnTerminal();

    std::FILE* in_ = nullptr;
    std::FILE* out_ = nullptr;
    bool ownsStreams_ = false;  // opened by the console, closed with it
    ::screen* screen_ = nullptr;
    bool started_ = false;
    ColourMode mode_ = ColourMode::Monochrome;
    KeyTranslator translator_;
    Frame drawn_{};
    bool redrawAll_ = true;
    bool showingNotice_ = false;
    std::uint64_t drawnGeneration_ = 0;
    CursorState drawnCursor_;
    int cursorShape_ = -1;  // last curs_set value, -1 unknown
    unsigned char interruptChar_ = 3;  // the terminal's own VINTR
};

}  // namespace synclok
