// Reading a line of fixed columns. Every service's time line has each field
// at a fixed place and width, so a driver describes the line as a form, one
// character for each of the line's, and checks a line against it column by
// column; a line off its form was damaged on the way.
#pragma once

#include <chrono>
#include <cstddef>
#include <string_view>

namespace synclok::columns {

inline bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The text fits the form as far as it goes: each character is one the
// form's column allows (fits(column, character)), and the text is no longer
// than the form. A text still coming in is judged on what it has so far.
template <class Fits>
bool fitsForm(std::string_view text, std::string_view form, Fits fits) {
    if (text.size() > form.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!fits(form[i], text[i])) return false;
    return true;
}

// The digits at first..first+width-1 (counted from 0) as a number; only for
// columns the form has already found to be digits.
inline int digits(std::string_view line, std::size_t first, std::size_t width) {
    int value = 0;
    for (std::size_t i = first; i < first + width; ++i) value = value * 10 + (line[i] - '0');
    return value;
}

// A leap second's 23:59:60 can only end a month.
inline bool lastDayOfMonth(std::chrono::sys_days day) {
    return std::chrono::year_month_day{day + std::chrono::days{1}}.day() == std::chrono::day{1};
}

}  // namespace synclok::columns
