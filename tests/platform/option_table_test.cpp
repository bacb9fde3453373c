// The option table on a small table of its own: each kind checks its
// value, a failure says why, and the help lays every row out within 80
// columns.
#include "platform/option_table.h"

#include <gtest/gtest.h>

#include <span>
#include <sstream>
#include <string>
#include <vector>

namespace synclok {
namespace {

struct Got {
    bool on = false, one = false;
    std::string text, word;
    double number = 0;
    std::vector<int> list;
};

using K = OptionKind;
using Why = OptionFailure::Why;

const OptionRow<Got> kRows[] = {
    {.name = "--on", .kind = K::Switch, .value = "", .help = "a switch",
     .apply = [](Got& g, const OptionValue&) { g.on = true; }},
    {.name = "--one", .kind = K::Switch, .value = "", .help = "another switch",
     .apply = [](Got& g, const OptionValue&) { g.one = true; }, .letter = 'o'},
    {.name = "--text", .kind = K::Text, .value = "FILE", .help = "any text",
     .apply = [](Got& g, const OptionValue& v) { g.text = v.text; }},
    {.name = "--word", .kind = K::Word, .value = "red|green|blue", .help = "one of three",
     .apply = [](Got& g, const OptionValue& v) { g.word = v.text; }},
    {.name = "--number", .kind = K::Number, .value = "S", .help = "seconds",
     .apply = [](Got& g, const OptionValue& v) { g.number = v.number; }, .low = -2, .high = 10},
    {.name = "--count", .kind = K::Count, .value = "N", .help = "a whole number",
     .apply = [](Got& g, const OptionValue& v) { g.number = v.number; }, .low = 0, .high = 99},
    {.name = "--list", .kind = K::List, .value = "LIST", .help = "whole numbers",
     .apply = [](Got& g, const OptionValue& v) { g.list = v.list; }, .low = 0, .high = 9},
    {.name = "--even", .kind = K::Count, .value = "N", .help = "an even number, in words",
     .apply = [](Got& g, const OptionValue& v) { g.number = v.number; }, .low = 0, .high = 100,
     .want = "an even number up to 100",
     .check = [](const OptionValue& v) -> std::string {
         return static_cast<long>(v.number) % 2 == 0 ? "" : "--even is odd";
     }},
};

std::vector<std::string> gWords;

std::optional<OptionFailure> parse(const std::vector<std::string>& args, Got& got) {
    gWords.clear();
    return parseOptions(std::span<const OptionRow<Got>>(kRows), args, got, [](const std::string& w) -> std::string {
        gWords.push_back(w);
        return w == "bad" ? "no bad words" : "";
    });
}
std::optional<OptionFailure> take(const std::string& arg, Got& got) { return parse({arg}, got); }

TEST(OptionTable, EachKindTakesItsValue) {
    Got g;
    for (const char* arg : {"--on", "--text=a=b", "--word=green", "--number=-2", "--number=2.25",
                            "--count=99", "--list=3,0,9", "--even=42"})
        EXPECT_FALSE(take(arg, g)) << arg;
    EXPECT_TRUE(g.on);
    EXPECT_EQ(g.text, "a=b");
    EXPECT_EQ(g.word, "green");
    EXPECT_EQ(g.list, (std::vector<int>{3, 0, 9}));
    EXPECT_EQ(g.number, 42);
}

TEST(OptionTable, AFailureSaysWhyAndNamesTheOption) {
    const struct {
        const char* arg;
        Why why;
        const char* want;  // Invalid: what was wanted; Refused: the row's words
    } cases[] = {
        {"--off", Why::Unknown, ""},
        {"--on=1", Why::TakesNoValue, ""},
        {"--on=", Why::TakesNoValue, ""},
        {"--text", Why::NeedsValue, "FILE"},
        {"--count", Why::NeedsValue, "N"},
        // An empty value is never a value, whatever the kind.
        {"--text=", Why::Empty, "FILE"},
        {"--word=", Why::Empty, "red|green|blue"},
        {"--number=", Why::Empty, "S"},
        {"--list=", Why::Empty, "LIST"},
        {"--word=red|green", Why::Invalid, "red, green or blue"},
        {"--word=Red", Why::Invalid, "red, green or blue"},
        {"--number=nan", Why::Invalid, "-2 to 10"},
        {"--number=inf", Why::Invalid, "-2 to 10"},
        {"--number=1e400", Why::Invalid, "-2 to 10"},
        {"--number=10.001", Why::Invalid, "-2 to 10"},
        {"--number=-2.1", Why::Invalid, "-2 to 10"},
        {"--number=3s", Why::Invalid, "-2 to 10"},
        {"--count=1.5", Why::Invalid, "0 to 99"},
        {"--count=100", Why::Invalid, "0 to 99"},
        {"--count=-1", Why::Invalid, "0 to 99"},
        {"--count=99999999999999999999", Why::Invalid, "0 to 99"},
        {"--list=1,,2", Why::Invalid, "0 to 9"},
        {"--list=1,", Why::Invalid, "0 to 9"},
        {"--list=1,10", Why::Invalid, "0 to 9"},
        {"--even=101", Why::Invalid, "an even number up to 100"},
        {"--even=7", Why::Refused, "--even is odd"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.arg);
        Got g;
        const std::optional<OptionFailure> f = take(k.arg, g);
        ASSERT_TRUE(f);
        EXPECT_EQ(f->why, k.why);
        EXPECT_EQ(std::string(k.arg).rfind(f->name, 0), 0u) << f->name;
        EXPECT_EQ(k.why == Why::Refused ? f->words : f->want, k.want);
        EXPECT_EQ(g.number, 0) << "a refused value is not applied";
    }
}

// The GNU ways of giving an option, and what ends the options.
TEST(OptionTable, ArgumentsAreReadTheGnuWay) {
    using Args = std::vector<std::string>;
    const struct {
        Args args;
        std::string text;                // --text's value as taken
        double number;                   // --number's or --count's
        std::vector<std::string> words;  // the words, in order
    } cases[] = {
        {{"--text=a", "--number=3"}, "a", 3, {}},
        {{"--text", "a", "--number", "3"}, "a", 3, {}},
        // The next argument is the value, even when it looks like an option.
        {{"--number", "-2"}, "", -2, {}},
        {{"--text", "--on"}, "--on", 0, {}},
        // An unambiguous beginning of a name is the name.
        {{"--te=b", "--nu", "4"}, "b", 4, {}},
        {{"x", "--text=c", "y"}, "c", 0, {"x", "y"}},
        {{"--", "--text=c", "-o"}, "", 0, {"--text=c", "-o"}},
        {{"w", "--", "--"}, "", 0, {"w", "--"}},
        {{"-"}, "", 0, {"-"}},
        {{"-o", "--one"}, "", 0, {}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.args.front());
        Got g;
        const std::optional<OptionFailure> f = parse(k.args, g);
        EXPECT_FALSE(f) << optionRefusal(*f);
        EXPECT_EQ(g.text, k.text);
        EXPECT_EQ(g.number, k.number);
        EXPECT_EQ(gWords, k.words);
    }
    // Parsing starts afresh on every list, whatever the last one left.
    Got g;
    EXPECT_TRUE(parse({"--text"}, g));
    EXPECT_FALSE(parse({"--on"}, g));
    EXPECT_TRUE(g.on);
}

// Each refusal in the words both programs print.
TEST(OptionTable, EachRefusalIsOneLineNamingTheOption) {
    const struct {
        std::vector<std::string> args;
        const char* refusal;
    } cases[] = {
        {{"--off"}, "unknown option '--off'"},
        {{"-x"}, "unknown option '-x'"},
        {{"-o", "-ox"}, "unknown option '-x'"},
        {{"--o"}, "ambiguous option '--o': it could be --on, --one"},
        {{"--e"}, "--even needs a value: --even=N"},
        {{"--on=yes"}, "--on takes no value"},
        {{"--text"}, "--text needs a value: --text=FILE"},
        {{"--text="}, "empty value in '--text=': give --text=FILE"},
        {{"--word=pink"}, "invalid --word (want red, green or blue): pink"},
        {{"--even=7"}, "--even is odd"},
        {{"--on", "bad"}, "no bad words"},
    };
    for (const auto& k : cases) {
        Got g;
        const std::optional<OptionFailure> f = parse(k.args, g);
        ASSERT_TRUE(f) << k.args.back();
        EXPECT_EQ(optionRefusal(*f), k.refusal);
    }
    EXPECT_EQ(usageErrorText("prog", "why"), "prog: why\nTry 'prog --help'\n");
}

TEST(OptionTable, TheHelpShowsEachRowWithItsValueAndRange) {
    const std::string help = optionHelp(std::span<const OptionRow<Got>>(kRows), 16);
    EXPECT_EQ(help,
              "  --on          a switch\n"
              "  --one         another switch\n"
              "  --text=FILE   any text\n"
              "  --word=red|green|blue\n"
              "                one of three\n"
              "  --number=S    seconds [-2 to 10]\n"
              "  --count=N     a whole number [0 to 99]\n"
              "  --list=LIST   whole numbers [0 to 9]\n"
              "  --even=N      an even number, in words\n");
}

// Long help wraps at word ends within 79 columns, indented to the column;
// a range in brackets stays whole.
TEST(OptionTable, LongHelpWrapsWithinTheLineAndKeepsARangeWhole) {
    std::string help;
    for (int i = 0; i < 30; ++i) help += "word" + std::to_string(i) + " ";
    help += "[-3155760000 to 3155760000]";
    const std::string text = optionHelpLine("--x=N", help, 30);
    std::istringstream lines(text);
    int count = 0;
    bool rangeWhole = false;
    for (std::string line; std::getline(lines, line); ++count) {
        EXPECT_LE(line.size(), 79u) << line;
        if (count > 0) {
            EXPECT_EQ(line.find_first_not_of(' '), 30u) << line;
        }
        rangeWhole |= line.find("[-3155760000 to 3155760000]") != std::string::npos;
    }
    EXPECT_GT(count, 3);
    EXPECT_TRUE(rangeWhole) << text;
    EXPECT_EQ(text.rfind("  --x=N", 0), 0u);
    EXPECT_EQ(text.find("word0"), 30u);
}

}  // namespace
}  // namespace synclok
