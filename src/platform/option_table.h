// A command line as a table. Every option is one row: its name, the kind
// of value it takes, what the help says of it and where its value goes, so
// the parser, the checks and the --help text are made from the same rows
// and cannot drift apart. Both programs (synclok and synclok-sim) keep
// their own rows and their own words for a refusal; the table only finds
// the row, checks the value against its kind and lays out the help.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace synclok {

enum class OptionKind {
    Switch,  // --name alone
    Text,    // --name=anything, the empty text included
    Word,    // --name=one of the words of the row's value, '|' between
    Number,  // --name=a finite decimal number within the row's range
    Count,   // --name=a whole number within the row's range
    List,    // --name=whole numbers within the range, ',' between
};

// A value that passed its kind's checks.
struct OptionValue {
    std::string text;       // as given
    double number = 0;      // Number, Count
    std::vector<int> list;  // List
};

template <class Target>
struct OptionRow {
    const char* name;   // "--calls"
    OptionKind kind;
    const char* value;  // what the help shows after '=': "N", "PATH", "dcd|text"
    const char* help;   // what it does, one paragraph; the help wraps it
    void (*apply)(Target&, const OptionValue&);
    // Number, Count, List: the ends of the range, both taken. The help shows
    // them as "[LOW to HIGH]" unless the row says what it wants in words
    // of its own (want), which its help then says too.
    double low = 0, high = 0;
    const char* want = nullptr;
    // A check beyond the kind's: "" takes the value, anything else is the
    // refusal in full.
    std::string (*check)(const OptionValue&) = nullptr;
};

// Why an argument was not taken, for the program to say in its own words.
struct OptionFailure {
    enum class Why { Unknown, NeedsValue, TakesNoValue, Invalid, Refused } why;
    std::string arg;    // the whole argument
    std::string name;   // before any '='
    std::string text;   // after it
    std::string want;   // Invalid: the range, the words, or the row's want
    std::string words;  // Refused: the row's own refusal
};

// The parts of an argument that the table does not need to know as rows.
struct OptionSpec {
    const char* name;
    OptionKind kind;
    const char* value;
    const char* help;
    double low, high;
    const char* want;
};

// Checks an argument against one row's spec; the row's value on success.
// Split out of the template so that the checks are compiled once.
std::optional<OptionValue> readOptionValue(const OptionSpec& spec, const std::string& text);
// What an invalid value should have been, for a refusal.
std::string optionWant(const OptionSpec& spec);
// "  --name=VALUE" and the help, wrapped at column 79 and indented to
// column; a left part too long for the column puts the help on the next
// line. Ranges in '[' ']' are never broken.
std::string optionHelpLine(const std::string& left, const std::string& help, std::size_t column);
std::string optionHelpLine(const OptionSpec& spec, std::size_t column);

template <class Target>
OptionSpec specOf(const OptionRow<Target>& r) {
    return {r.name, r.kind, r.value, r.help, r.low, r.high, r.want};
}

// Takes one argument beginning with "--" into the target by its row.
template <class Target>
std::optional<OptionFailure> takeOption(std::span<const OptionRow<Target>> rows, const std::string& arg,
                                        Target& target) {
    const std::size_t eq = arg.find('=');
    const bool hasValue = eq != std::string::npos;
    OptionFailure f{OptionFailure::Why::Unknown, arg, arg.substr(0, eq), hasValue ? arg.substr(eq + 1) : "", "", ""};
    const OptionRow<Target>* row = nullptr;
    for (const OptionRow<Target>& r : rows)
        if (f.name == r.name) row = &r;
    if (!row) return f;
    if (row->kind == OptionKind::Switch && hasValue) f.why = OptionFailure::Why::TakesNoValue;
    else if (row->kind != OptionKind::Switch && !hasValue) f.why = OptionFailure::Why::NeedsValue;
    else {
        const OptionSpec spec = specOf(*row);
        const std::optional<OptionValue> v = readOptionValue(spec, f.text);
        if (!v) {
            f.why = OptionFailure::Why::Invalid;
            f.want = optionWant(spec);
            return f;
        }
        if (row->check) f.words = row->check(*v);
        if (!f.words.empty()) {
            f.why = OptionFailure::Why::Refused;
            return f;
        }
        row->apply(target, *v);
        return std::nullopt;
    }
    return f;
}

// The help's lines for every row, in table order.
template <class Target>
std::string optionHelp(std::span<const OptionRow<Target>> rows, std::size_t column) {
    std::string text;
    for (const OptionRow<Target>& r : rows) text += optionHelpLine(specOf(r), column);
    return text;
}

}  // namespace synclok
