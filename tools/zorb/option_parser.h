// The command line of every zorb command, read as GNU tools read theirs
// (getopt_long): --name=VALUE and --name VALUE, -xVALUE and -x VALUE,
// clustered flags (-ab), unique abbreviations of long names, operands in
// any place, and "--" to end the options. Each command declares its
// options once, with their help, and the help text is printed from that
// list, so that what --help shows and what is accepted cannot drift apart.
//
// Adding an option to a command is one call next to the others:
//     parser.value('m', "max-pixels", "N", "refuse images of more than N pixels",
//                  [&](const std::string &text) { return parseCount(text, limit); });
#ifndef ZORB_TOOLS_OPTION_PARSER_H
#define ZORB_TOOLS_OPTION_PARSER_H

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "commands.h"
#include "status.h"

namespace zorb::tool {

class OptionParser {
public:
    // Checks and stores an option's value. A failure's reason follows the
    // option's name in the message: "zorb decode: --jobs " + reason.
    using ValueHandler = std::function<Status(const std::string &value)>;

    // command names the command in messages ("zorb decode: ..."; "" for
    // zorb itself). usage is the help's text above the options, notes the
    // text below them (each ending in a newline); option descriptions start
    // at helpColumn.
    OptionParser(std::string command, std::string usage, std::string notes, size_t helpColumn);

    // An option without a value; shortName 0 for none. help may hold
    // several lines, separated by '\n'.
    OptionParser &flag(char shortName, std::string longName, std::string help, std::function<void()> set);
    // An option with a value; valueName ("PATH", "N", "0|1|auto") is shown
    // in the help.
    OptionParser &value(char shortName, std::string longName, std::string valueName, std::string help,
                        ValueHandler set);
    // The description of -h, --help (default "show this help") and its
    // place in the help: after the options declared so far (default: last).
    OptionParser &helpDescription(std::string help);
    // Stop at the first operand: it and everything after it are operands
    // (for zorb's own options, before the command).
    OptionParser &stopAtFirstOperand();

    // Reads args in order, calling each option's handler and collecting the
    // operands (words that are not options, "-" among them, and every word
    // after "--"). Returns nothing to go on, or the exit code to stop with:
    // EXIT_OK after printing the help on stdout, EXIT_USAGE after printing
    // one line on stderr.
    std::optional<int> parse(const Arguments &args, std::vector<std::string> &operands) const;

    void printHelp(std::ostream &out) const;

    // Prints "zorb COMMAND: message" on stderr and returns EXIT_USAGE.
    int usageError(const std::string &message) const;
    // "missing WHAT (see 'zorb COMMAND --help')", as a usage error.
    int missing(const std::string &what) const;

private:
    struct Option {
        char shortName;
        std::string longName;
        std::string valueName; // "" for a flag
        std::string help;
        std::function<void()> setFlag;
        ValueHandler setValue;
    };

    std::string command_;
    std::string usage_;
    std::string notes_;
    size_t helpColumn_;
    std::string helpHelp_ = "show this help";
    size_t helpAt_ = SIZE_MAX;
    bool stopAtFirstOperand_ = false;
    std::vector<Option> options_;
};

// Value handlers for the common kinds of value. Each failure reads
// "takes ..., not 'TEXT'".

// Any text, stored in target.
OptionParser::ValueHandler textOption(std::string &target);
// A whole number from low to high.
OptionParser::ValueHandler numberOption(uint64_t low, uint64_t high, std::function<void(uint64_t)> set);
// A signed whole number that fits int32_t.
OptionParser::ValueHandler signedOption(std::function<void(int32_t)> set);
// One of a few words; set receives its index in names.
OptionParser::ValueHandler choiceOption(std::vector<std::string> names, std::function<void(size_t)> set);

} // namespace zorb::tool

#endif
