// The zorb commands' option parser: every GNU spelling of an option means
// the same, operands go anywhere, and each usage error is one line and
// exit code 2 with nothing applied after it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "option_parser.h"

namespace zorb::tool {
namespace {

// A command with the kinds of option the real ones have.
struct Parsed {
    std::string output;
    uint64_t jobs = 0;
    bool verbose = false, trace = false;
    // 99 lies outside the indices 0 to 2 that the three choices can give, so a level nobody set
    // can be told from a chosen one.
    size_t level = 99;
    std::vector<std::string> operands;
    // Empty when the parse ran to its end and the command may go on. A value means the run is
    // over, either after the help or after a usage error.
    std::optional<int> exitCode;
    std::string out, err;
};

// The handlers write straight into the caller's Parsed through references, so it must outlive the
// returned parser and stay at the same address.
OptionParser sampleParser(Parsed &p) {
    // The last argument is the column where help descriptions start: "  -o, --output PATH" fills
    // 19 characters and gets 5 spaces. "  --level low|middle|high" already takes 25, so its
    // description moves to the next line.
    OptionParser parser("sample", "usage: zorb sample [OPTIONS] FILE...\n", "Exit codes: none.\n", 24);
    // The order of these calls is the order of the lines in the help. --level and --levity share
    // the prefix --lev on purpose, which gives the ambiguous abbreviation one of the tests needs.
    parser.value('o', "output", "PATH", "where to write", textOption(p.output))
        .value('j', "jobs", "N", "how many at once\nsecond line", numberOption(1, 8, [&](uint64_t n) { p.jobs = n; }))
        .flag('v', "verbose", "say more", [&] { p.verbose = true; })
        .flag(0, "trace", "print rows", [&] { p.trace = true; })
        .value(0, "level", "low|middle|high", "how hard", choiceOption({"low", "middle", "high"},
                                                                      [&](size_t i) { p.level = i; }))
        .value(0, "levity", "N", "a second name that starts like --level", textOption(p.output));
    return parser;
}

Parsed parse(const Arguments &args) {
    Parsed p;
    const OptionParser parser = sampleParser(p);
    // The parser prints its help and errors itself, so both streams are captured around the call.
    // GoogleTest allows one capture per stream at a time, so each must be fetched before the next
    // parse.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    p.exitCode = parser.parse(args, p.operands);
    p.out = testing::internal::GetCapturedStdout();
    p.err = testing::internal::GetCapturedStderr();
    return p;
}

TEST(OptionParser, EveryGnuSpellingOfAnOptionMeansTheSame) {
    // In the last row --output= first stores an empty path, which -o then replaces, and -j 8 gives
    // way to -j3. Each row must therefore end with the same path, number and operand.
    const std::vector<Arguments> spellings = {
        {"-o", "out.png", "in.zorb", "-j", "3"},
        {"-oout.png", "in.zorb", "-j3"},
        {"--output", "out.png", "--jobs", "3", "in.zorb"},
        {"--output=out.png", "--jobs=3", "in.zorb"},
        {"in.zorb", "--out=out.png", "--jo", "3"},  // unique abbreviations
        {"--output=", "in.zorb", "-o", "out.png", "-j", "8", "-j3"}, // the last one wins
    };
    for (const Arguments &args : spellings) {
        SCOPED_TRACE(testing::PrintToString(args));
        const Parsed p = parse(args);
        EXPECT_FALSE(p.exitCode);
        EXPECT_EQ(p.output, "out.png");
        EXPECT_EQ(p.jobs, 3u);
        EXPECT_EQ(p.operands, Arguments{"in.zorb"});
        EXPECT_EQ(p.err, "");
    }
}

TEST(OptionParser, OperandsKeepTheirOrderAroundOptionsAndAfterDoubleDash) {
    struct Case {
        Arguments args;
        Arguments operands;
        // These show whether a word was taken as an option: after "--" both must stay false
        // although -v and --trace are among the words.
        bool verbose, trace;
    };
    // In the fourth row the first "--" ends the options and is dropped, while the second comes
    // through as an ordinary operand. An empty word is an operand too and is not skipped.
    const Case cases[] = {
        {{"a", "-v", "b", "--trace", "c"}, {"a", "b", "c"}, true, true},
        {{"-", "-v"}, {"-"}, true, false},                              // "-" is stdin, an operand
        {{"-vo", "x", "a"}, {"a"}, true, false},                        // a cluster ending in a value option
        {{"a", "--", "-v", "--trace", "--", "-"}, {"a", "-v", "--trace", "--", "-"}, false, false},
        {{"", "a"}, {"", "a"}, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const Parsed p = parse(c.args);
        EXPECT_FALSE(p.exitCode);
        EXPECT_EQ(p.operands, c.operands);
        EXPECT_EQ(p.verbose, c.verbose);
        EXPECT_EQ(p.trace, c.trace);
    }
}

TEST(OptionParser, OperandsStayInPlaceWhatEverPosixlyCorrectSays) {
    ::setenv("POSIXLY_CORRECT", "1", 1);
    // With this variable set, GNU getopt stops at the first operand and would leave -v among the
    // operands. It is set for this one parse alone, so that later tests in the process do not
    // inherit it.
    const Parsed p = parse({"a", "-v", "b"});
    ::unsetenv("POSIXLY_CORRECT");
    EXPECT_FALSE(p.exitCode);
    EXPECT_TRUE(p.verbose);
    EXPECT_EQ(p.operands, (Arguments{"a", "b"}));
}

TEST(OptionParser, AUsageErrorIsOneLineAndStopsBeforeLaterOptions) {
    struct Case {
        Arguments args;
        std::string message;
    };
    // The trailing -v is a probe: it would set verbose if parsing went on after the error.
    // Messages name the option without its value, so --fast=yes is reported as --fast. An empty
    // word after --jobs counts as a value, which makes it a bad number and not a missing one.
    const Case cases[] = {
        {{"--fast", "-v"}, "unknown option --fast"},
        {{"--fast=yes", "-v"}, "unknown option --fast"},
        {{"-x", "-v"}, "unknown option -x"},
        {{"-xv"}, "unknown option -x"},
        {{"a", "-o"}, "-o needs a path"},
        {{"a", "--output"}, "--output needs a path"},
        {{"a", "--jobs"}, "--jobs needs a number"},
        {{"--trace=1", "-v"}, "--trace takes no value"},
        {{"--lev", "low", "-v"}, "ambiguous option --lev"},
        {{"-j", "0", "-v"}, "-j takes a number from 1 to 8, not '0'"},
        {{"--jobs=-1", "-v"}, "--jobs takes a number from 1 to 8, not '-1'"},
        {{"--jobs", "", "-v"}, "--jobs takes a number from 1 to 8, not ''"},
        {{"--level=hard", "-v"}, "--level takes low, middle or high, not 'hard'"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const Parsed p = parse(c.args);
        EXPECT_EQ(p.exitCode, EXIT_USAGE);
        EXPECT_EQ(p.err, "zorb sample: " + c.message + "\n");
        EXPECT_EQ(p.out, "");
        EXPECT_FALSE(p.verbose) << "an option after the error was applied";
    }
}

TEST(OptionParser, HelpIsPrintedFromTheOptionsAndEndsTheParse) {
    // The unknown --fast after --help must not turn into an error, because the help ends the parse
    // first. The other two reach the help from inside a cluster and by an abbreviation.
    for (const Arguments &args : {Arguments{"-v", "--help", "--fast"}, Arguments{"-vh"}, Arguments{"a", "--he"}}) {
        SCOPED_TRACE(testing::PrintToString(args));
        const Parsed p = parse(args);
        EXPECT_EQ(p.exitCode, EXIT_OK);
        EXPECT_EQ(p.err, "");
        // Descriptions start at the column; a label too wide for it puts
        // its description on the next line.
        EXPECT_EQ(p.out, "usage: zorb sample [OPTIONS] FILE...\n"
                         "  -o, --output PATH     where to write\n"
                         "  -j, --jobs N          how many at once\n"
                         "                        second line\n"
                         "  -v, --verbose         say more\n"
                         "  --trace               print rows\n"
                         "  --level low|middle|high\n"
                         "                        how hard\n"
                         "  --levity N            a second name that starts like --level\n"
                         "  -h, --help            show this help\n"
                         "Exit codes: none.\n");
    }
}

TEST(OptionParser, ZorbsOwnOptionsStopAtTheCommand) {
    bool version = false;
    OptionParser parser("", "usage\n", "", 10);
    parser.flag(0, "version", "show the version", [&] { version = true; }).stopAtFirstOperand();
    std::vector<std::string> operands;
    // False here means an empty exit code, so the run goes on. The word decode ends the options,
    // and --help behind it stays unread for the command's own parser.
    EXPECT_FALSE(parser.parse({"--version", "decode", "--help", "-o", "x"}, operands));
    EXPECT_TRUE(version);
    EXPECT_EQ(operands, (Arguments{"decode", "--help", "-o", "x"}));
}

TEST(OptionParser, MissingOperandsPointToTheHelp) {
    Parsed p;
    const OptionParser parser = sampleParser(p);
    testing::internal::CaptureStderr();
    // The call prints its line and also returns the usage exit code. It needs no parse before it.
    EXPECT_EQ(parser.missing("FILE"), EXIT_USAGE);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "zorb sample: missing FILE (see 'zorb sample --help')\n");
}

} // namespace
} // namespace zorb::tool
