// Enough of a terminal to read back what the program drew: the benchmarks
// feed it the bytes curses wrote to the pty (TERM=xterm-256color) and look
// at cells, so a latency is timed to the moment a text is really complete
// on the screen, not to the first byte of some update.
//
// It follows the cursor through printable UTF-8 characters, CR, LF, BS,
// TAB and the CSI sequences curses uses for positioning and erasing (CUP,
// HPA, VPA, CUU/CUD/CUF/CUB, ECH, EL, ED, REP); colours, modes and every
// other sequence are skipped. It does not scroll: a line end on the bottom
// row stays there. printed() keeps every character drawn, in order, for
// checks that only need to know a character has appeared.
#pragma once

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace synclok::bench {

class ScreenModel {
public:
    static constexpr int kRows = 25;
    static constexpr int kColumns = 80;

    ScreenModel() { clear(); }

    // Takes the next bytes the terminal received; a sequence or character
    // cut between two calls is completed by the next.
    void feed(std::string_view bytes) {
        for (char ch : bytes) step(static_cast<unsigned char>(ch));
    }

    // The texts of count cells from a 1-based row and column, joined.
    std::string text(int row, int column, int count) const {
        std::string out;
        for (int c = column; c < column + count && c <= kColumns; ++c) out += cells_[index(row, c)];
        return out;
    }

    // Every character drawn so far, in the order it was drawn.
    const std::string& printed() const { return printed_; }

private:
    enum class Mode { Ground, Escape, EscapeIntermediate, Csi, Osc, OscEscape };

    static int index(int row, int column) { return (row - 1) * kColumns + (column - 1); }

    void clear() {
        // assign(1, ' '), not = " ": g++ 12 warns falsely (-Wrestrict) on
        // the literal's copy once this is inlined into the constructor.
        for (auto& cell : cells_) cell.assign(1, ' ');
    }

    void step(unsigned char ch) {
        switch (mode_) {
        case Mode::Ground: ground(ch); return;
        case Mode::Escape:
            if (ch == '[') {
                mode_ = Mode::Csi;
                params_.clear();
            } else if (ch == ']') {
                mode_ = Mode::Osc;
            } else if (ch == '(' || ch == ')' || ch == '#' || ch == '%') {
                mode_ = Mode::EscapeIntermediate;
            } else {
                mode_ = Mode::Ground;  // ESC 7, ESC 8, ESC =, ESC >, ESC M ...
            }
            return;
        case Mode::EscapeIntermediate: mode_ = Mode::Ground; return;
        case Mode::Csi:
            if (ch >= 0x40 && ch <= 0x7e) {
                csi(static_cast<char>(ch));
                mode_ = Mode::Ground;
            } else {
                params_.push_back(static_cast<char>(ch));
            }
            return;
        case Mode::Osc:
            if (ch == 7) mode_ = Mode::Ground;
            else if (ch == 0x1b) mode_ = Mode::OscEscape;
            return;
        case Mode::OscEscape: mode_ = Mode::Ground; return;
        }
    }

    void ground(unsigned char ch) {
        if (pending_ > 0) {
            if ((ch & 0xc0) == 0x80) {
                glyph_.push_back(static_cast<char>(ch));
                if (--pending_ == 0) put(glyph_);
                return;
            }
            pending_ = 0;  // a broken sequence: drop it
        }
        if (ch == 0x1b) {
            mode_ = Mode::Escape;
        } else if (ch == '\r') {
            column_ = 1;
        } else if (ch == '\n') {
            if (row_ < kRows) ++row_;
        } else if (ch == '\b') {
            if (column_ > 1) --column_;
        } else if (ch == '\t') {
            column_ = std::min(kColumns, (column_ - 1) / 8 * 8 + 9);
        } else if (ch < 0x20 || ch == 0x7f) {
            // BEL and the rest act on nothing we look at.
        } else if (ch < 0x80) {
            put(std::string(1, static_cast<char>(ch)));
        } else {
            glyph_ = std::string(1, static_cast<char>(ch));
            pending_ = ch >= 0xf0 ? 3 : ch >= 0xe0 ? 2 : 1;
        }
    }

    // Draws one character at the cursor; like xterm, the wrap to the next
    // row happens only when a character comes after the last column.
    void put(const std::string& glyph) {
        if (column_ > kColumns) {
            column_ = 1;
            if (row_ < kRows) ++row_;
        }
        cells_[index(row_, column_)] = glyph;
        ++column_;
        last_ = glyph;
        printed_ += glyph;
    }

    std::vector<int> numbers() const {
        std::vector<int> out{0};
        for (char ch : params_) {
            if (ch >= '0' && ch <= '9') out.back() = out.back() * 10 + (ch - '0');
            else if (ch == ';') out.push_back(0);
        }
        return out;
    }

    void csi(char final) {
        // Private modes (ESC [ ? ...) only switch features on and off.
        if (!params_.empty() && (params_[0] == '?' || params_[0] == '>' || params_[0] == '=')) return;
        const std::vector<int> n = numbers();
        const int first = n[0];
        const int count = first == 0 ? 1 : first;
        auto clampRow = [](int r) { return std::clamp(r, 1, kRows); };
        auto clampColumn = [](int c) { return std::clamp(c, 1, kColumns); };
        switch (final) {
        case 'H':
        case 'f':
            row_ = clampRow(count);
            column_ = clampColumn(n.size() > 1 && n[1] > 0 ? n[1] : 1);
            break;
        case 'G':
        case '`': column_ = clampColumn(count); break;
        case 'd': row_ = clampRow(count); break;
        case 'A': row_ = clampRow(row_ - count); break;
        case 'B': row_ = clampRow(row_ + count); break;
        case 'C': column_ = clampColumn(column_ + count); break;
        case 'D': column_ = clampColumn(std::min(column_, kColumns) - count); break;
        case 'X':
            for (int c = column_; c < column_ + count && c <= kColumns; ++c) cells_[index(row_, c)] = " ";
            break;
        case 'K': {
            const int from = first == 0 ? column_ : 1;
            const int to = first == 1 ? column_ : kColumns;
            for (int c = from; c <= to && c <= kColumns; ++c) cells_[index(row_, c)] = " ";
            break;
        }
        case 'J':
            if (first == 2 || first == 3) {
                clear();
            } else if (first == 0) {
                for (int c = column_; c <= kColumns; ++c) cells_[index(row_, c)] = " ";
                for (int r = row_ + 1; r <= kRows; ++r)
                    for (int c = 1; c <= kColumns; ++c) cells_[index(r, c)] = " ";
            }
            break;
        case 'b':
            for (int i = 0; i < count && !last_.empty(); ++i) put(last_);
            break;
        default: break;  // SGR, scroll region, modes: nothing we look at
        }
    }

    std::array<std::string, kRows * kColumns> cells_;
    int row_ = 1;
    int column_ = 1;
    Mode mode_ = Mode::Ground;
    std::string params_;
    std::string glyph_;
    int pending_ = 0;
    std::string last_;
    std::string printed_;
};

}  // namespace synclok::bench
