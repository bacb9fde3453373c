// The checks of an option's value by its kind, and the layout of the help.
#include "platform/option_table.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace synclok {
namespace {

// Lines of the help stay inside an 80-column terminal with a column spare,
// so that none of them wraps on its own.
constexpr std::size_t kHelpWidth = 79;

bool inRange(double n, const OptionSpec& spec) { return n >= spec.low && n <= spec.high; }

bool readNumber(const std::string& text, const OptionSpec& spec, double& out) {
    if (text.empty()) return false;
    char* end = nullptr;
    out = std::strtod(text.c_str(), &end);
    // strtod takes nan and inf, and turns 1e400 into inf.
    return *end == '\0' && std::isfinite(out) && inRange(out, spec);
}

bool readCount(const std::string& text, const OptionSpec& spec, double& out) {
    if (text.empty() || text.find_first_not_of("-0123456789") != std::string::npos) return false;
    char* end = nullptr;
    errno = 0;
    const long long n = std::strtoll(text.c_str(), &end, 10);
    if (*end != '\0' || errno == ERANGE) return false;
    out = static_cast<double>(n);
    return inRange(out, spec);
}

bool readList(const std::string& text, const OptionSpec& spec, std::vector<int>& out) {
    std::size_t pos = 0;
    while (pos <= text.size()) {
        const std::size_t comma = std::min(text.find(',', pos), text.size());
        double n = 0;
        if (!readCount(text.substr(pos, comma - pos), spec, n)) return false;
        out.push_back(static_cast<int>(n));
        pos = comma + 1;
    }
    return !out.empty();
}

bool isWord(const std::string& text, const OptionSpec& spec) {
    const std::string words = std::string("|") + spec.value + "|";
    return !text.empty() && text.find('|') == std::string::npos && words.find("|" + text + "|") != std::string::npos;
}

bool hasRange(const OptionSpec& spec) {
    return spec.kind == OptionKind::Number || spec.kind == OptionKind::Count || spec.kind == OptionKind::List;
}

std::string rangeText(const OptionSpec& spec) {
    char text[64];
    std::snprintf(text, sizeof text, "%.0f to %.0f", spec.low, spec.high);
    return text;
}

// The help's words, a range in brackets kept as one.
std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> out;
    std::string word;
    int depth = 0;
    for (char c : text) {
        if (c == '[') ++depth;
        if (c == ']' && depth > 0) --depth;
        if (c == ' ' && depth == 0) {
            if (!word.empty()) out.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty()) out.push_back(word);
    return out;
}

}  // namespace

std::optional<OptionValue> readOptionValue(const OptionSpec& spec, const std::string& text) {
    OptionValue v;
    v.text = text;
    bool ok = true;
    switch (spec.kind) {
    case OptionKind::Switch: ok = text.empty(); break;
    case OptionKind::Text: break;
    case OptionKind::Word: ok = isWord(text, spec); break;
    case OptionKind::Number: ok = readNumber(text, spec, v.number); break;
    case OptionKind::Count: ok = readCount(text, spec, v.number); break;
    case OptionKind::List: ok = readList(text, spec, v.list); break;
    }
    if (!ok) return std::nullopt;
    return v;
}

std::string optionWant(const OptionSpec& spec) {
    if (spec.want) return spec.want;
    if (hasRange(spec)) return rangeText(spec);
    if (spec.kind == OptionKind::Word) {
        // "a|b|c" asks for "a, b or c".
        std::string want = spec.value;
        const std::size_t last = want.rfind('|');
        if (last != std::string::npos) want.replace(last, 1, " or ");
        for (std::size_t bar; (bar = want.find('|')) != std::string::npos;) want.replace(bar, 1, ", ");
        return want;
    }
    return {};
}

std::string optionHelpLine(const std::string& left, const std::string& help, std::size_t column) {
    std::string out = "  " + left;
    // The breaks are appended, not added as "\n" + a temporary string,
    // which draws a false -Wrestrict from g++ 12.
    if (out.size() + 1 > column) out.append(1, '\n').append(column, ' ');
    else out.resize(column, ' ');
    std::size_t lineStart = out.rfind('\n') == std::string::npos ? 0 : out.rfind('\n') + 1;
    bool first = true;
    for (const std::string& w : words(help)) {
        if (!first && out.size() - lineStart + 1 + w.size() > kHelpWidth) {
            out.append(1, '\n').append(column, ' ');
            lineStart = out.size() - column;
        } else if (!first) {
            out += ' ';
        }
        out += w;
        first = false;
    }
    return out + "\n";
}

std::string optionHelpLine(const OptionSpec& spec, std::size_t column) {
    std::string left = spec.name;
    if (spec.kind != OptionKind::Switch) left += std::string("=") + spec.value;
    std::string help = spec.help;
    if (hasRange(spec) && !spec.want) help += " [" + rangeText(spec) + "]";
    return optionHelpLine(left, help, column);
}

}  // namespace synclok
