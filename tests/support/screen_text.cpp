// Screens as text and the golden-file comparison.
#include "support/screen_text.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <utility>
#include <vector>

#include "platform/cp437.h"

namespace synclok::testing {
namespace {

constexpr std::string_view kLegendStart = "colours:";
constexpr std::string_view kMapLetters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// Display width of a line of UTF-8 text: one column per character (the
// glyph table has no wide characters).
std::size_t width(std::string_view line) {
    return static_cast<std::size_t>(std::count_if(line.begin(), line.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

std::string padded(const std::string& line, std::size_t columns) {
    const std::size_t w = width(line);
    return w >= columns ? line : line + std::string(columns - w, ' ');
}

std::filesystem::path goldenPath(std::string_view name) {
    return std::filesystem::path(SYNCLOK_SOURCE_DIR) / "tests" / "golden" / (std::string(name) + ".txt");
}

bool updating() {
    const char* flag = std::getenv("SYNCLOK_UPDATE_GOLDEN");
    return flag && *flag && std::string_view(flag) != "0";
}

}  // namespace

std::string screenText(const ScreenBuffer& screen, ColourMap colours) {
    std::string out;
    for (int r = 1; r <= kRows; ++r) {
        std::string row = screen.rowText(r);
        // Byte 0 shows as a blank, so it is trimmed like one.
        const auto last = row.find_last_not_of(std::string_view(" \0", 2));
        row.erase(last == std::string::npos ? 0 : last + 1);
        out += cp437ToUtf8(row) + "\n";
    }
    if (colours == ColourMap::Without) return out;

    std::map<std::pair<int, int>, char> letters;
    std::string legend(kLegendStart);
    std::string map;
    for (int r = 1; r <= kRows; ++r) {
        for (int c = 1; c <= kColumns; ++c) {
            const Cell& cell = screen.cell(r, c);
            const std::pair<int, int> pair{cell.fg, cell.bg};
            auto it = letters.find(pair);
            if (it == letters.end()) {
                const char letter = letters.size() < kMapLetters.size() ? kMapLetters[letters.size()] : '?';
                it = letters.emplace(pair, letter).first;
                // Piece by piece: a literal + a temporary string makes
                // g++ 12 warn falsely (-Wrestrict) in a Release build.
                legend += ' ';
                legend += letter;
                legend += '=';
                legend += std::to_string(pair.first);
                legend += '/';
                legend += std::to_string(pair.second);
            }
            map += it->second;
        }
        map += "\n";
    }
    return out + legend + "\n" + map;
}

std::string sideBySide(const std::string& expected, const std::string& actual) {
    const std::vector<std::string> a = lines(expected), b = lines(actual);
    std::size_t columns = 0;
    for (const auto& l : a) columns = std::max(columns, width(l));
    columns = std::max<std::size_t>(columns, 8);
    std::string out = "  " + padded("expected", columns) + " | actual\n";
    for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
        const std::string l = i < a.size() ? a[i] : "", r = i < b.size() ? b[i] : "";
        out += (l == r ? "  " : "> ") + padded(l, columns) + " | " + r + "\n";
    }
    return out;
}

::testing::AssertionResult matchesGolden(std::string_view name, const std::string& text) {
    const std::filesystem::path path = goldenPath(name);
    if (updating()) {
        std::ofstream out(path, std::ios::binary);
        out << text;
        if (!out) return ::testing::AssertionFailure() << "cannot write " << path;
        return ::testing::AssertionSuccess() << "wrote " << path;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return ::testing::AssertionFailure() << "no golden file " << path
                                             << " (SYNCLOK_UPDATE_GOLDEN=1 writes it); the screen:\n"
                                             << text;
    const std::string expected((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (expected == text) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the screen differs from " << path << ":\n"
                                         << sideBySide(expected, text);
}

bool showsOnConsecutiveRows(const ScreenBuffer& screen, const std::vector<std::string>& lines) {
    std::vector<std::string> rows;
    for (int r = 1; r <= kRows; ++r) {
        std::string t = screen.rowText(r);
        t.erase(t.find_last_not_of(' ') + 1);
        rows.push_back(t);
    }
    for (std::size_t i = 0; i + lines.size() <= rows.size(); ++i)
        if (std::equal(lines.begin(), lines.end(), rows.begin() + static_cast<std::ptrdiff_t>(i))) return true;
    return false;
}

}  // namespace synclok::testing
