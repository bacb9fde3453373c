// The reading of the arguments with getopt_long, the checks of an
// option's value by its kind, the words of a refusal and the layout of the
// help.
#include "platform/option_table.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include <getopt.h>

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

// getopt_long hands back an option's row as its value, above every
// character a one-letter option could be.
constexpr int kRowBase = 256;

// The rows whose names begin with what was typed; the exact name alone
// when there is one.
std::vector<const OptionSpec*> rowsNamed(std::span<const OptionSpec> specs, const std::string& typed) {
    std::vector<const OptionSpec*> found;
    for (const OptionSpec& s : specs) {
        if (typed == s.name) return {&s};
        if (std::string_view(s.name).starts_with(typed)) found.push_back(&s);
    }
    return found;
}

// What went wrong with argument arg, from what getopt_long gave back.
OptionFailure failureOf(std::span<const OptionSpec> specs, const std::string& arg, int result, int optopt) {
    using Why = OptionFailure::Why;
    OptionFailure f{Why::Unknown, arg, arg.substr(0, arg.find('=')), "", "", ""};
    if (!arg.starts_with("--")) {
        // A cluster of letters: the one getopt could not take.
        f.name = std::string("-") + static_cast<char>(optopt);
        f.arg = f.name;
    }
    const OptionSpec* row = nullptr;
    if (optopt >= kRowBase) row = &specs[static_cast<std::size_t>(optopt - kRowBase)];
    for (const OptionSpec& s : specs)
        if (optopt > 0 && optopt < kRowBase && s.letter == optopt) row = &s;
    if (row) {
        f.name = row->name;
        f.want = row->value;
        f.why = result == ':' ? Why::NeedsValue : Why::TakesNoValue;
        return f;
    }
    if (arg.starts_with("--")) {
        const std::vector<const OptionSpec*> named = rowsNamed(specs, f.name);
        if (named.size() > 1) {
            f.why = Why::Ambiguous;
            for (const OptionSpec* s : named) f.words += (f.words.empty() ? "" : ", ") + std::string(s->name);
        }
    }
    return f;
}

}  // namespace

ArgumentScan scanArguments(std::span<const OptionSpec> specs, const std::vector<std::string>& args) {
    std::vector<option> longs;
    // '-': words come back in their place, so the rows apply in the order
    // given; ':': a missing value is told apart from an unknown option.
    std::string letters = "-:";
    for (std::size_t i = 0; i < specs.size(); ++i) {
        const bool takesValue = specs[i].kind != OptionKind::Switch;
        longs.push_back({specs[i].name + 2, takesValue ? required_argument : no_argument, nullptr,
                         kRowBase + static_cast<int>(i)});
        if (specs[i].letter) letters += std::string(1, specs[i].letter) + (takesValue ? ":" : "");
    }
    longs.push_back({nullptr, 0, nullptr, 0});
    std::vector<std::string> copies = args;
    std::vector<char*> argv{const_cast<char*>("synclok")};
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int argc = static_cast<int>(argv.size()) - 1;

    ArgumentScan scan;
    // getopt keeps its place in globals: 0 starts it afresh on a new list.
    optind = 0;
    opterr = 0;
    for (;;) {
        const int at = std::max(optind, 1);
        const int result = ::getopt_long(argc, argv.data(), letters.c_str(), longs.data(), nullptr);
        if (result == -1) break;
        if (result == 1) {
            scan.arguments.push_back({-1, optarg});
        } else if (result >= kRowBase) {
            scan.arguments.push_back({result - kRowBase, optarg ? optarg : ""});
        } else if (result == '?' || result == ':') {
            scan.failure = failureOf(specs, argv[at], result, optopt);
            return scan;
        } else {
            for (std::size_t i = 0; i < specs.size(); ++i)
                if (specs[i].letter == result) scan.arguments.push_back({static_cast<int>(i), optarg ? optarg : ""});
        }
    }
    for (int i = optind; i < argc; ++i) scan.arguments.push_back({-1, argv[static_cast<std::size_t>(i)]});
    return scan;
}

std::optional<OptionFailure> checkOptionValue(const OptionSpec& spec, const std::string& text, OptionValue& value) {
    using Why = OptionFailure::Why;
    OptionFailure f{Why::Empty, spec.name, spec.name, text, spec.value, ""};
    // An empty value is a slip whatever the option takes (--com1= with the
    // path forgotten): it never means a default.
    if (spec.kind != OptionKind::Switch && text.empty()) return f;
    std::optional<OptionValue> v = readOptionValue(spec, text);
    if (!v) {
        f.why = Why::Invalid;
        f.want = optionWant(spec);
        return f;
    }
    value = std::move(*v);
    return std::nullopt;
}

std::string optionRefusal(const OptionFailure& f) {
    using Why = OptionFailure::Why;
    switch (f.why) {
    case Why::Unknown: break;
    case Why::Ambiguous: return "ambiguous option '" + f.name + "': it could be " + f.words;
    case Why::NeedsValue: return f.name + " needs a value: " + f.name + "=" + f.want;
    case Why::TakesNoValue: return f.name + " takes no value";
    case Why::Empty: return "empty value in '" + f.name + "=': give " + f.name + "=" + f.want;
    case Why::Invalid:
        return "invalid " + f.name + (f.want.empty() ? "" : " (want " + f.want + ")") + ": " + f.text;
    case Why::Refused: return f.words;
    }
    return "unknown option '" + f.name + "'";
}

std::string usageErrorText(const std::string& program, const std::string& reason) {
    return program + ": " + reason + "\nTry '" + program + " --help'\n";
}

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
