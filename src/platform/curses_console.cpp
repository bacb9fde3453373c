// Rendering the screen buffer with ncursesw and reading keys from it.
#include "platform/curses_console.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <clocale>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <langinfo.h>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <termios.h>

#include "platform/cp437.h"

// The buffer has members named like curses' macros (clear, beep); the
// function forms keep the two apart.
#define NCURSES_NOMACROS 1
#define NCURSES_WIDECHAR 1
#include <curses.h>

namespace synclok {
namespace {

// Long enough for a terminal's Esc-letter pair to arrive together, short
// enough that a lone Esc still feels immediate.
constexpr int kEscDelayMs = 25;

// A paste floods the queue; the rest waits for the next pass.
constexpr int kMaxInputsPerRead = 1024;

constexpr std::string_view kTooSmallBefore = "SYNCLOK needs a terminal of at least 80 x 25 (this one is ";
constexpr std::string_view kTooSmallAfter = ")";

// The screen's colour order (black, blue, green, cyan, red, magenta, brown, grey)
// against the terminal's ANSI order.
constexpr int kCursesColours[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Grey on black: the pair that also shows the two black-on-black cases.
constexpr int kGreyOnBlackPair = 7 * 8 + 0;

// The keyboard scan codes of Alt-A .. Alt-Z.
constexpr int kAltLetterScanCodes[26] = {
    30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,  // A..M
    49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44,  // N..Z
};

struct FunctionKey {
    int cursesCode;
    int scanCode;
};

// The keypad's corner keys arrive as A1/A3/C1/C3 on some terminals.
constexpr FunctionKey kFunctionKeys[] = {
    {KEY_UP, key::kUp},       {KEY_DOWN, key::kDown},   {KEY_LEFT, key::kLeft},
    {KEY_RIGHT, key::kRight}, {KEY_HOME, key::kHome},   {KEY_END, key::kEnd},
    {KEY_PPAGE, key::kPgUp},  {KEY_NPAGE, key::kPgDn},  {KEY_IC, key::kIns},
    {KEY_DC, key::kDel},      {KEY_A1, key::kHome},     {KEY_A3, key::kPgUp},
    {KEY_C1, key::kEnd},      {KEY_C3, key::kPgDn},     {KEY_F(1), key::kF1},
    {KEY_F(2), key::kF1 + 1}, {KEY_F(3), key::kF1 + 2}, {KEY_F(4), key::kF1 + 3},
    {KEY_F(5), key::kF1 + 4}, {KEY_F(6), key::kF1 + 5}, {KEY_F(7), key::kF1 + 6},
    {KEY_F(8), key::kF1 + 7}, {KEY_F(9), key::kF1 + 8}, {KEY_F(10), key::kF1 + 9},
};

std::optional<int> altScanCode(std::uint32_t ch) {
    if (ch >= 'a' && ch <= 'z') return kAltLetterScanCodes[ch - 'a'];
    if (ch >= 'A' && ch <= 'Z') return kAltLetterScanCodes[ch - 'A'];
    return std::nullopt;
}

// The key text of one input other than Esc; nothing for what the program
// has no key for.
std::optional<std::string> keyText(RawKey in) {
    if (in.keyCode) {
        if (in.value == KEY_ENTER) return std::string(1, key::kReturn);
        if (in.value == KEY_BACKSPACE) return std::string(1, key::kBackspace);
        for (const auto& fk : kFunctionKeys)
            if (in.value == static_cast<std::uint32_t>(fk.cursesCode)) return key::extended(fk.scanCode);
        return std::nullopt;
    }
    switch (in.value) {
    case 0: return std::nullopt;  // Ctrl-Space: a lone zero would read as half an extended key
    case '\n':
    case '\r': return std::string(1, key::kReturn);
    case 8:
    case 127: return std::string(1, key::kBackspace);
    default: break;
    }
    if (in.value < 128) return std::string(1, static_cast<char>(in.value));
    if (auto byte = unicodeToCp437(static_cast<char32_t>(in.value)))
        return std::string(1, static_cast<char>(*byte));
    return std::nullopt;
}

bool showsAsBlank(const Cell& cell, ColourMode mode) {
    return cell.glyph == ' ' || cell.glyph == 0 || styleFor(cell.fg, cell.bg, mode).blank;
}

}  // namespace

ColourMode colourModeFor(bool hasColours, int colours, int colourPairs) {
    if (!hasColours) return ColourMode::Monochrome;
    if (colours >= 16 && colourPairs >= 16 * 8) return ColourMode::Sixteen;
    if (colours >= 8 && colourPairs >= 8 * 8) return ColourMode::Eight;
    return ColourMode::Monochrome;
}

int cursesColour(int pcColour) { return kCursesColours[pcColour & 7]; }

CellStyle styleFor(int fg, int bg, ColourMode mode) {
    const int f = fg & 15;
    const int b = bg & 7;
    CellStyle style;
    if (mode == ColourMode::Monochrome) {
        style.bold = f >= 8;
        // Bars such as black on grey stay visible as reverse video.
        style.reverse = b != 0;
        style.blank = f == 0 && b == 0;
        return style;
    }
    // Pair 0 is the terminal's own colours, so black on black borrows grey
    // on black: as a blank for black text, dimmed for dark grey text when
    // eight colours have no bright black.
    if (b == 0 && (f == 0 || (f == 8 && mode == ColourMode::Eight))) {
        style.pair = kGreyOnBlackPair;
        style.blank = f == 0;
        style.dim = f == 8;
        return style;
    }
    if (mode == ColourMode::Sixteen) {
        style.pair = f * 8 + b;
    } else {
        style.pair = (f & 7) * 8 + b;
        style.bold = f >= 8;
    }
    return style;
}

std::vector<PairDefinition> pairDefinitions(ColourMode mode) {
    std::vector<PairDefinition> pairs;
    if (mode == ColourMode::Monochrome) return pairs;
    const int foregrounds = mode == ColourMode::Sixteen ? 16 : 8;
    for (int f = 0; f < foregrounds; ++f)
        for (int b = 0; b < 8; ++b) {
            if (f == 0 && b == 0) continue;
            pairs.push_back({f * 8 + b, cursesColour(f) + (f >= 8 ? 8 : 0), cursesColour(b)});
        }
    return pairs;
}

Frame snapshot(const ScreenBuffer& screen) {
    Frame frame{};
    for (int r = 1; r <= kRows; ++r)
        for (int c = 1; c <= kColumns; ++c) frame[(r - 1) * kColumns + (c - 1)] = screen.cell(r, c);
    return frame;
}

std::vector<CellUpdate> changedCells(const Frame& drawn, const Frame& now) {
    std::vector<CellUpdate> updates;
    for (std::size_t i = 0; i < now.size(); ++i)
        if (!(drawn[i] == now[i]))
            updates.push_back({static_cast<int>(i) / kColumns + 1, static_cast<int>(i) % kColumns + 1, now[i]});
    return updates;
}

std::string tooSmallNotice(int columns, int rows) {
    return std::string(kTooSmallBefore) + std::to_string(columns) + " x " + std::to_string(rows) +
           std::string(kTooSmallAfter);
}

std::vector<std::string> wrapped(std::string_view text, int width) {
    std::vector<std::string> lines;
    if (width < 1) return lines;
    const auto room = static_cast<std::size_t>(width);
    std::string line;
    std::size_t at = 0;
    while (at < text.size()) {
        if (text[at] == ' ') {
            ++at;
            continue;
        }
        std::size_t end = text.find(' ', at);
        if (end == std::string_view::npos) end = text.size();
        std::string_view word = text.substr(at, end - at);
        at = end;
        if (!line.empty() && line.size() + 1 + word.size() > room) {
            lines.push_back(std::move(line));
            line.clear();
        }
        if (!line.empty()) line += ' ';
        // A word wider than a whole line is cut where the line ends.
        while (line.size() + word.size() > room) {
            const std::size_t fits = room - line.size();
            line += word.substr(0, fits);
            word.remove_prefix(fits);
            lines.push_back(std::move(line));
            line.clear();
        }
        line += word;
    }
    if (!line.empty()) lines.push_back(std::move(line));
    return lines;
}

std::vector<std::string> KeyTranslator::feed(RawKey in) {
    std::vector<std::string> out;
    if (escHeld_) {
        escHeld_ = false;
        if (!in.keyCode) {
            if (auto scan = altScanCode(in.value)) {
                out.push_back(key::extended(*scan));
                return out;
            }
        }
        out.emplace_back(1, key::kEsc);
    }
    if (!in.keyCode && in.value == static_cast<std::uint32_t>(key::kEsc)) {
        escHeld_ = true;
        return out;
    }
    if (auto text = keyText(in)) out.push_back(std::move(*text));
    return out;
}

std::vector<std::string> KeyTranslator::finish() {
    std::vector<std::string> out;
    if (escHeld_) out.emplace_back(1, key::kEsc);
    escHeld_ = false;
    return out;
}

std::string sgrFor(const Cell& cell, ColourMode mode) {
    const int f = cell.fg & 15;
    const int b = cell.bg & 7;
    std::string sgr = "\x1b[0";
    if (mode == ColourMode::Monochrome) {
        if (f >= 8) sgr += ";1";
        if (b != 0) sgr += ";7";
    } else {
        const bool brightCodes = mode == ColourMode::Sixteen && f >= 8;
        if (f >= 8 && !brightCodes) sgr += ";1";
        // Appended piece by piece: ";" + a temporary string draws a false
        // -Wrestrict from g++ 12.
        sgr += ';';
        sgr += std::to_string((brightCodes ? 90 : 30) + cursesColour(f));
        sgr += ';';
        sgr += std::to_string(40 + cursesColour(b));
    }
    return sgr + "m";
}

std::string keptScreenText(const ScreenBuffer& screen, ColourMode mode, int maxRows) {
    const auto lastShown = [&](int r) {
        int last = kColumns;
        while (last >= 1 && showsAsBlank(screen.cell(r, last), mode) && (screen.cell(r, last).bg & 7) == 0)
            --last;
        return last;
    };
    // Blank rows at the bottom are left out: the shell's next line, and a
    // result line, then fit below a screen of 25 rows on a terminal of 25
    // without scrolling its top row (the banner) away.
    int rows = kRows;
    while (rows >= 1 && lastShown(rows) == 0) --rows;
    // Rows without a character, left out from the bottom up while the
    // screen is too tall for what has to follow it: a row of background
    // colour alone says less than the banner that would scroll away.
    const auto holdsText = [&](int r) {
        for (int c = 1; c <= kColumns; ++c)
            if (!showsAsBlank(screen.cell(r, c), mode)) return true;
        return false;
    };
    std::array<bool, kRows + 1> leftOut{};
    int kept = rows;
    for (int r = rows; r >= 1 && kept > maxRows; --r)
        if (!holdsText(r)) {
            leftOut[static_cast<std::size_t>(r)] = true;
            --kept;
        }
    std::string out;
    for (int r = 1; r <= rows; ++r) {
        if (leftOut[static_cast<std::size_t>(r)]) continue;
        const int last = lastShown(r);
        std::string current;
        for (int c = 1; c <= last; ++c) {
            const Cell& cell = screen.cell(r, c);
            std::string sgr = sgrFor(cell, mode);
            if (sgr != current) {
                out += sgr;
                current = std::move(sgr);
            }
            out += styleFor(cell.fg, cell.bg, mode).blank ? std::string(" ") : toUtf8(cp437ToUnicode(cell.glyph));
        }
        out += "\x1b[0m\n";
    }
    return out;
}

int openTerminalDevice() {
    if (const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC); fd >= 0) return fd;
    // No controlling terminal (a session without one) may still hold one
    // on a standard stream.
    for (const int stream : {STDIN_FILENO, STDERR_FILENO, STDOUT_FILENO}) {
        if (!isatty(stream)) continue;
        if (const char* name = ttyname(stream)) {
            if (const int fd = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC); fd >= 0) return fd;
        }
        if ((fcntl(stream, F_GETFL) & O_ACCMODE) == O_RDWR) return fcntl(stream, F_DUPFD_CLOEXEC, 3);
    }
    return -1;
}

bool noColourRequested(const char* value) { return value != nullptr && *value != '\0'; }

CursesConsole::CursesConsole(std::FILE* in, std::FILE* out) : in_(in), out_(out) {}

CursesConsole::~CursesConsole() {
    stop(false);
    if (screen_) delscreen(screen_);
    if (ownsStreams_) {
        std::fclose(in_);
        std::fclose(out_);
    }
}

void CursesConsole::openOwnTerminal() {
    const int fd = openTerminalDevice();
    if (fd < 0)
        throw std::runtime_error("no terminal to draw the screen on (no controlling terminal, and neither standard "
                                 "input, output nor error is a terminal)");
    // Two streams on two descriptors: closing one leaves the other working.
    const int outFd = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    in_ = fdopen(fd, "r");
    out_ = outFd >= 0 ? fdopen(outFd, "w") : nullptr;
    if (!in_ || !out_) {
        if (in_) std::fclose(in_); else ::close(fd);
        if (out_) std::fclose(out_); else if (outFd >= 0) ::close(outFd);
        in_ = out_ = nullptr;
        throw std::runtime_error(std::string("cannot use the terminal: ") + std::strerror(errno));
    }
    ownsStreams_ = true;
}

int CursesConsole::inputFd() const { return started_ ? fileno(in_) : -1; }

void CursesConsole::start() {
    if (started_) return;
    // Only the character type: the user's number formats must not leak
    // into the program's own texts. Box drawing needs UTF-8, and a shell
    // without a locale usually still sits in a UTF-8 terminal.
    std::setlocale(LC_CTYPE, "");
    if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) std::setlocale(LC_CTYPE, "C.UTF-8");
    set_escdelay(kEscDelayMs);
    if (!screen_) {
        if (!in_) openOwnTerminal();
        const char* term = std::getenv("TERM");
        const std::string termName = std::string("TERM=") + (term ? term : "");
        screen_ = newterm(nullptr, out_, in_);
        if (!screen_) throw std::runtime_error("cannot use this terminal for the full screen (" + termName + ")");
        // Without cursor addressing every screen would come out blank.
        char cursorAddress[] = "cup";
        const char* cup = tigetstr(cursorAddress);
        if (cup == nullptr || cup == reinterpret_cast<char*>(-1)) {
            endwin();
            delscreen(screen_);
            screen_ = nullptr;
            throw std::runtime_error("this terminal (" + termName +
                                     ") cannot place the cursor, and the full screen needs that; "
                                     "run synclok in a terminal such as xterm");
        }
    } else {
        set_term(screen_);
        reset_prog_mode();
    }
    set_term(screen_);
    set_escdelay(kEscDelayMs);
    cbreak();
    noecho();
    nonl();
    intrflush(stdscr, FALSE);
    keypad(stdscr, TRUE);
    nodelay(stdscr, TRUE);

    // cbreak keeps XON/XOFF, which would swallow Ctrl-S and Ctrl-Q. Curses
    // learns the changed mode through def_prog_mode, so it comes back after
    // a suspend and is undone by endwin.
    termios mode{};
    const int fd = fileno(in_);
    if (tcgetattr(fd, &mode) == 0) {
        mode.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF);
        if (ctrlCTyped())
            mode.c_cc[VINTR] = static_cast<cc_t>(_POSIX_VDISABLE);
        else
            interruptChar_ = mode.c_cc[VINTR];
        tcsetattr(fd, TCSANOW, &mode);
        def_prog_mode();
    }

    setUpColours();
    started_ = true;
    redrawAll_ = true;
    cursorShape_ = -1;
    clearok(curscr, TRUE);
    render();
}

void CursesConsole::setUpColours() {
    mode_ = ColourMode::Monochrome;
    if (!has_colors() || start_color() != OK) return;
    use_default_colors();
    mode_ = colourModeFor(true, COLORS, COLOR_PAIRS);
    for (const auto& p : pairDefinitions(mode_))
        init_pair(static_cast<short>(p.pair), static_cast<short>(p.fg), static_cast<short>(p.bg));
}

void CursesConsole::stop(bool keepScreen, int linesAfter) {
    if (!started_) return;
    started_ = false;
    // The shell's prompt takes a row after whatever the caller writes.
    const int fits = getmaxy(stdscr) - std::max(0, linesAfter) - 1;
    endwin();
    if (keepScreen) {
        const std::string text = keptScreenText(*this, mode_, fits);
        std::fwrite(text.data(), 1, text.size(), out_);
    }
    std::fflush(out_);
}

void CursesConsole::beep() {
    ScreenBuffer::beep();
    if (started_) ::beep();
}

void CursesConsole::setCtrlCTyped(bool typed) {
    ScreenBuffer::setCtrlCTyped(typed);
    if (!started_) return;
    termios mode{};
    const int fd = fileno(in_);
    if (tcgetattr(fd, &mode) != 0) return;
    mode.c_cc[VINTR] = typed ? static_cast<cc_t>(_POSIX_VDISABLE) : interruptChar_;
    tcsetattr(fd, TCSANOW, &mode);
    def_prog_mode();
}

void CursesConsole::drawCell(int row, int column, const Cell& cell) {
    const CellStyle style = styleFor(cell.fg, cell.bg, mode_);
    wchar_t text[2] = {style.blank ? L' ' : static_cast<wchar_t>(cp437ToUnicode(cell.glyph)), L'\0'};
    attr_t attrs = A_NORMAL;
    if (style.bold) attrs |= A_BOLD;
    if (style.dim) attrs |= A_DIM;
    if (style.reverse) attrs |= A_REVERSE;
    cchar_t drawn{};
    setcchar(&drawn, text, attrs, static_cast<short>(style.pair), nullptr);
    // The bottom right cell reports ERR (the cursor cannot move on), yet it
    // is drawn.
    mvwadd_wch(stdscr, row - 1, column - 1, &drawn);
}

void CursesConsole::placeCursor(const CursorState& cursor) {
    const int shape = cursor.visible ? 1 : 0;
    if (shape != cursorShape_) {
        curs_set(shape);
        cursorShape_ = shape;
    }
    wmove(stdscr, cursor.row - 1, cursor.column - 1);
}

void CursesConsole::render() {
    if (!started_) return;
    const CursorState cursor{row(), column(), cursorVisible()};
    if (!redrawAll_ && generation() == drawnGeneration_ && cursor == drawnCursor_) return;
    drawnGeneration_ = generation();
    drawnCursor_ = cursor;

    int lines = 0;
    int columns = 0;
    getmaxyx(stdscr, lines, columns);
    if (tooSmall()) {
        // Only a resize changes the notice; the buffer is drawn again in
        // full once the terminal is big enough.
        if (redrawAll_ || !showingNotice_) {
            werase(stdscr);
            const auto notice = wrapped(tooSmallNotice(columns, lines), columns);
            for (int i = 0; i < lines && i < static_cast<int>(notice.size()); ++i)
                mvwaddnstr(stdscr, i, 0, notice[static_cast<std::size_t>(i)].c_str(), columns);
            curs_set(0);
            cursorShape_ = 0;
            wnoutrefresh(stdscr);
            doupdate();
            showingNotice_ = true;
        }
        redrawAll_ = false;
        return;
    }

    const Frame now = snapshot(*this);
    if (redrawAll_ || showingNotice_) {
        werase(stdscr);
        for (int r = 1; r <= kRows; ++r)
            for (int c = 1; c <= kColumns; ++c) drawCell(r, c, now[(r - 1) * kColumns + (c - 1)]);
        redrawAll_ = false;
        showingNotice_ = false;
    } else {
        for (const auto& update : changedCells(drawn_, now)) drawCell(update.row, update.column, update.cell);
    }
    drawn_ = now;
    placeCursor(cursor);
    wnoutrefresh(stdscr);
    doupdate();
}

void CursesConsole::noteResize() {
    if (!started_) return;
    winsize size{};
    if (ioctl(fileno(out_), TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0) return;
    int lines = 0;
    int columns = 0;
    getmaxyx(stdscr, lines, columns);
    if (size.ws_row != lines || size.ws_col != columns) resize_term(size.ws_row, size.ws_col);
    redrawAll_ = true;
    clearok(curscr, TRUE);
}

void CursesConsole::readKeys() {
    if (!started_) return;
    for (int i = 0; i < kMaxInputsPerRead; ++i) {
        wint_t ch = 0;
        const int got = wget_wch(stdscr, &ch);
        if (got == ERR) break;
        const RawKey in{got == KEY_CODE_YES, static_cast<std::uint32_t>(ch)};
        if (in.keyCode && in.value == static_cast<std::uint32_t>(KEY_RESIZE)) {
            // The terminal may have reflowed what it showed; paint it anew.
            redrawAll_ = true;
            clearok(curscr, TRUE);
            continue;
        }
        for (auto& text : translator_.feed(in)) takeKey(std::move(text));
    }
    for (auto& text : translator_.finish()) takeKey(std::move(text));
}

bool CursesConsole::tooSmall() const {
    int lines = 0;
    int columns = 0;
    getmaxyx(stdscr, lines, columns);
    return lines < kRows || columns < kColumns;
}

void CursesConsole::takeKey(std::string text) {
    // Behind the notice the user sees nothing a key would act on. Keeping
    // the key for later would only act on it blindly once the terminal
    // grows (an A would start a dial then), so it is dropped.
    if (tooSmall()) return;
    pushKey(std::move(text));
}

}  // namespace synclok
