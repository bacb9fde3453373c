// A command line as a table. Every option is one row: its name, the kind
// of value it takes, what the help says of it and where its value goes, so
// the parser, the checks and the --help text are made from the same rows
// and cannot drift apart. Both programs (synclok and synclok-sim) keep
// their own rows; the table reads the arguments the GNU way (getopt_long:
// --opt=value and --opt value, unambiguous prefixes, -- ending the
// options, a row's one-letter name), checks each value against its kind,
// words every refusal the same way for both, and lays out the help.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace synclok {

enum class OptionKind {
    Switch,  // --name alone
    Text,    // --name=any text but the empty one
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
    // The option's one-letter name besides the long one ('h' for -h), or 0.
    char letter = 0;
};

// Why an argument was not taken, for the program to say in its own words.
struct OptionFailure {
    enum class Why { Unknown, Ambiguous, NeedsValue, TakesNoValue, Empty, Invalid, Refused } why;
    std::string arg;    // the whole argument
    std::string name;   // the option's full name once known, else as given before any '='
    std::string text;   // the value given
    std::string want;   // Invalid: the range, the words, or the row's want; Empty, NeedsValue: the row's value
    std::string words;  // Refused: the row's own refusal; Ambiguous: the options it could be, ", " between
};

// The parts of an argument that the table does not need to know as rows.
struct OptionSpec {
    const char* name;
    OptionKind kind;
    const char* value;
    const char* help;
    double low, high;
    const char* want;
    char letter;
};

// One argument as getopt_long read it: an option by its row, with the
// value given, or a word that is not an option.
struct ScannedArgument {
    int row = -1;  // -1 for a word
    std::string text;
};

// The arguments read against the rows' names, in order, up to the first
// that is no option of theirs or lacks its value (failure, with why).
// Every word after a "--" is a word, whatever it looks like.
struct ArgumentScan {
    std::vector<ScannedArgument> arguments;
    std::optional<OptionFailure> failure;
};
ArgumentScan scanArguments(std::span<const OptionSpec> specs, const std::vector<std::string>& args);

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

// Checks a scanned option's value against its spec: the value, or why not.
// Split out of the template so that the checks are compiled once.
std::optional<OptionFailure> checkOptionValue(const OptionSpec& spec, const std::string& text, OptionValue& value);
// The one line that says why an argument was not taken, the same words in
// either program: "unknown option '--x'", "--com1 needs a PATH, not an
// empty value", "invalid --clock (want virtual or system): atomic".
std::string optionRefusal(const OptionFailure& failure);
// What a usage error prints on standard error: "PROGRAM: REASON" and where
// to look, "Try 'PROGRAM --help'".
std::string usageErrorText(const std::string& program, const std::string& reason);

template <class Target>
OptionSpec specOf(const OptionRow<Target>& r) {
    return {r.name, r.kind, r.value, r.help, r.low, r.high, r.want, r.letter};
}

// Reads the arguments into the target by its rows, in the order given.
// word takes each argument that is not an option and returns "" or its
// refusal in full. The first argument not taken ends the reading: its
// failure is returned, and the rows after it are not applied.
template <class Target>
std::optional<OptionFailure> parseOptions(std::span<const OptionRow<Target>> rows, const std::vector<std::string>& args,
                                          Target& target,
                                          const std::function<std::string(const std::string&)>& word) {
    std::vector<OptionSpec> specs;
    for (const OptionRow<Target>& r : rows) specs.push_back(specOf(r));
    ArgumentScan scan = scanArguments(specs, args);
    for (const ScannedArgument& a : scan.arguments) {
        if (a.row < 0) {
            if (std::string refused = word(a.text); !refused.empty())
                return OptionFailure{OptionFailure::Why::Refused, a.text, "", a.text, "", refused};
            continue;
        }
        const OptionRow<Target>& row = rows[static_cast<std::size_t>(a.row)];
        OptionValue v;
        if (auto failure = checkOptionValue(specs[static_cast<std::size_t>(a.row)], a.text, v)) return failure;
        if (row.check) {
            if (std::string refused = row.check(v); !refused.empty())
                return OptionFailure{OptionFailure::Why::Refused, row.name, row.name, a.text, "", refused};
        }
        row.apply(target, v);
    }
    return scan.failure;
}

// The help's lines for every row, in table order.
template <class Target>
std::string optionHelp(std::span<const OptionRow<Target>> rows, std::size_t column) {
    std::string text;
    for (const OptionRow<Target>& r : rows) text += optionHelpLine(specOf(r), column);
    return text;
}

}  // namespace synclok
