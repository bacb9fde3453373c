// The program's text forms and its accepted characters.
#include "shell/text_forms.h"

#include <cmath>

namespace synclok {

const std::string_view kAcceptedCharacters{
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz/\\1234567890!@#$%^&*()_-+=[]{};:'?><.,*"
    " \r\n\x07\x1c\x1d",
    97};

std::string twoDigits(int value) {
    std::string text = std::to_string(value);
    if (text.size() == 1) text.insert(0, 1, '0');
    return text;
}

// Appended piece by piece: " " + a temporary string makes g++ 12 warn
// falsely (-Wrestrict) in an optimised build.
std::string numericText(long long value) {
    std::string text(value < 0 ? "" : " ");
    text += std::to_string(value);
    text += ' ';
    return text;
}

std::string dateText(int month, int day, int year) {
    std::string y = std::to_string(year);
    if (year >= 0 && y.size() < 4) y.insert(0, 4 - y.size(), '0');
    return twoDigits(month) + "-" + twoDigits(day) + "-" + y;
}

std::string timeOfDayText(double secondsSinceMidnight) {
    const auto t = static_cast<long>(std::floor(secondsSinceMidnight)) % 86400;
    return twoDigits(static_cast<int>(t / 3600)) + ":" + twoDigits(static_cast<int>(t / 60 % 60)) + ":" +
           twoDigits(static_cast<int>(t % 60));
}

std::string clockText24(int h, int m, int s) { return twoDigits(h) + ":" + twoDigits(m) + ":" + twoDigits(s); }

}  // namespace synclok
