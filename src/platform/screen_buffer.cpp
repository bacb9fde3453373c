// Console semantics on an in-memory grid of cells.
#include "platform/screen_buffer.h"

#include <algorithm>

namespace synclok {

ScreenBuffer::ScreenBuffer() { clear(); }

void ScreenBuffer::setColours(int fg, int bg) {
    fg_ = fg & 31;
    bg_ = bg & 15;
}

void ScreenBuffer::clear() {
    if (listener_) listener_->moved(top_, 1);
    for (int r = top_; r <= bottom_; ++r)
        for (int c = 1; c <= kColumns; ++c)
            cells_[index(r, c)] = Cell{' ', static_cast<std::uint8_t>(fg_), static_cast<std::uint8_t>(bg_)};
    row_ = top_;
    column_ = 1;
    touch();
}

void ScreenBuffer::locate(int row, int column) {
    if (listener_) listener_->moved(row > 0 ? std::clamp(row, 1, kRows) : row_,
                                    column > 0 ? std::clamp(column, 1, kColumns) : column_);
    if (row > 0) row_ = std::clamp(row, 1, kRows);
    if (column > 0) column_ = std::clamp(column, 1, kColumns);
}

void ScreenBuffer::setTextArea(int top, int bottom) {
    // The cursor jumps to the area's first row, so what is printed next
    // starts a line of its own. It is flowing text, not text placed at a
    // position, so a listener hears of a line end rather than a move.
    if (listener_) listener_->printed({}, true);
    top_ = std::clamp(top, 1, kRows);
    bottom_ = std::clamp(bottom, top_, kRows);
    row_ = top_;
    column_ = 1;
}

void ScreenBuffer::scrollUp() {
    for (int r = top_; r < bottom_; ++r)
        for (int c = 1; c <= kColumns; ++c) cells_[index(r, c)] = cells_[index(r + 1, c)];
    for (int c = 1; c <= kColumns; ++c)
        cells_[index(bottom_, c)] = Cell{' ', static_cast<std::uint8_t>(fg_), static_cast<std::uint8_t>(bg_)};
    touch();
}

void ScreenBuffer::lineEnd() {
    column_ = 1;
    // Below the text area (the countdown's row 25 under a window ending at
    // row 24) a line end scrolls the area and goes on at its bottom row.
    if (row_ >= bottom_) {
        scrollUp();
        row_ = bottom_;
    } else {
        ++row_;
    }
}

void ScreenBuffer::put(std::uint8_t glyph) {
    Cell next{glyph, static_cast<std::uint8_t>(fg_), static_cast<std::uint8_t>(bg_)};
    Cell& at = cells_[index(row_, column_)];
    // The main screen rewrites its clocks on every pass; only a real change
    // should make a renderer draw.
    if (!(at == next)) {
        at = next;
        touch();
    }
    // Writing the last column moves on to the next line at once, as on a
    // text-mode console; text that runs past column 80 continues below.
    if (column_ == kColumns)
        lineEnd();
    else
        ++column_;
}

void ScreenBuffer::print(std::string_view text, bool withLineEnd) {
    if (listener_) listener_->printed(text, withLineEnd);
    for (unsigned char ch : text) {
        switch (ch) {
        case 7: beep(); break;
        case 9:
            do put(' ');
            while ((column_ - 1) % 8 != 0);
            break;
        case 10:
        case 13: lineEnd(); break;
        case 11: locate(top_, 1); break;
        case 12: clear(); break;
        case 28: if (column_ < kColumns) ++column_; break;
        case 29: if (column_ > 1) --column_; break;
        case 30: if (row_ > top_) --row_; break;
        case 31: if (row_ < bottom_) ++row_; break;
        default: put(ch); break;
        }
    }
    if (withLineEnd) lineEnd();
}

std::string ScreenBuffer::pollKey() {
    if (keys_.empty()) return {};
    std::string k = std::move(keys_.front());
    keys_.pop_front();
    return k;
}

std::string ScreenBuffer::rowText(int row) const { return textAt(row, 1, kColumns); }

std::string ScreenBuffer::textAt(int row, int column, int count) const {
    std::string out;
    for (int c = column; c < column + count && c <= kColumns; ++c)
        out.push_back(static_cast<char>(cells_[index(row, c)].glyph));
    return out;
}

bool ScreenBuffer::contains(std::string_view text, int row) const {
    for (int r = row ? row : 1; r <= (row ? row : kRows); ++r)
        if (rowText(r).find(text) != std::string::npos) return true;
    return false;
}

}  // namespace synclok
