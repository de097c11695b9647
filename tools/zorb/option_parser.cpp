/*
 * Turns a table of options, built by chained calls, into both the help text and the tables that
 * getopt_long needs. The options have to be declared before parse runs, which then calls the
 * stored handler for each option it meets and collects the other words as operands. A handler
 * answers with a Status, and parse puts the option's name in front of its reason. The functions at
 * the end make such handlers for text, numbers and fixed choices. getopt keeps its position in
 * global variables, so two parsers must not run at the same time.
 */
#include "option_parser.h"

#include <getopt.h>

#include <algorithm>
#include <charconv>
#include <iostream>
#include <limits>

namespace zorb::tool {

namespace {

// getopt_long's value for options without a short name: past every char.
constexpr int LONG_ONLY_BASE = 256;

// The whole text has to be the number: "12x" fails because parsing stops before the end, and an
// empty, overflowing or space-led text fails too. from_chars takes no plus sign, and a minus sign
// only for signed types.
template <typename T>
bool parseWhole(const std::string &text, T &value) {
    const char *end = text.data() + text.size();
    auto [ptr, error] = std::from_chars(text.data(), end, value);
    return !text.empty() && error == std::errc() && ptr == end;
}

// Worded to follow an option's name, as in "--threshold takes a number from 1 to 255, not '300'".
Failure notValid(const std::string &takes, const std::string &text) {
    return Failure{"takes " + takes + ", not '" + text + "'"};
}

} // namespace

OptionParser::OptionParser(std::string command, std::string usage, std::string notes, size_t helpColumn)
    : command_(std::move(command)), usage_(std::move(usage)), notes_(std::move(notes)), helpColumn_(helpColumn) {}

// The empty value name is what marks an option as taking no value, in parse as well as in
// printHelp.
OptionParser &OptionParser::flag(char shortName, std::string longName, std::string help, std::function<void()> set) {
    options_.push_back({shortName, std::move(longName), "", std::move(help), std::move(set), {}});
    return *this;
}

// valueName must not be empty, or parse would treat the option as a flag and find no flag handler
// to call.
OptionParser &OptionParser::value(char shortName, std::string longName, std::string valueName, std::string help,
                                  ValueHandler set) {
    options_.push_back({shortName, std::move(longName), std::move(valueName), std::move(help), {}, std::move(set)});
    return *this;
}

// Remembers how many options exist at this moment, so the place of this call in the chain decides
// where --help is listed.
OptionParser &OptionParser::helpDescription(std::string help) {
    helpHelp_ = std::move(help);
    helpAt_ = options_.size();
    return *this;
}

OptionParser &OptionParser::stopAtFirstOperand() {
    stopAtFirstOperand_ = true;
    return *this;
}

void OptionParser::printHelp(std::ostream &out) const {
    out << usage_;
    auto describe = [&](char shortName, const std::string &longName, const std::string &valueName,
                        const std::string &help) {
        std::string label = "  ";
        if (shortName != 0)
            label += std::string("-") + shortName + ", ";
        label += "--" + longName;
        if (!valueName.empty())
            label += " " + valueName;
        // A label too wide for the column gets its description below it.
        out << label;
        size_t at = label.size();
        // At least two spaces must separate label and description. With column 29, "  -o, --output
        // PATH" is 19 characters and gets 10 spaces, while "  --interpolate off|lossless|lossy" is
        // 34 and pushes its text to the next line.
        if (at + 2 > helpColumn_) {
            out << "\n";
            at = 0;
        }
        size_t start = 0;
        // The test includes the end of the text, so an empty description still prints one line and
        // finishes the label. The loop ends because start moves one past the size after the last
        // piece.
        while (start <= help.size()) {
            size_t end = help.find('\n', start);
            if (end == std::string::npos)
                end = help.size();
            out << std::string(helpColumn_ - at, ' ') << help.substr(start, end - start) << "\n";
            at = 0;
            start = end + 1;
        }
    };
    // Runs one step past the last option so that --help can also come at the very end.
    for (size_t i = 0; i <= options_.size(); ++i) {
        if (i == std::min(helpAt_, options_.size()))
            describe('h', "help", "", helpHelp_);
        if (i < options_.size())
            describe(options_[i].shortName, options_[i].longName, options_[i].valueName, options_[i].help);
    }
    out << notes_;
}

// Returns the usage exit code so that callers can report and return in one statement. Flushing
// stdout first keeps earlier output ahead of the message.
int OptionParser::usageError(const std::string &message) const {
    std::cout.flush();
    std::cerr << "zorb" << (command_.empty() ? "" : " " + command_) << ": " << message << "\n";
    return EXIT_USAGE;
}

int OptionParser::missing(const std::string &what) const {
    const std::string help = command_.empty() ? "zorb --help" : "zorb " + command_ + " --help";
    return usageError("missing " + what + " (see '" + help + "')");
}

// Returns nothing when the caller should go on, or the exit code to leave with. Handlers run as
// their options are met, so those before a faulty option have already changed their targets.
std::optional<int> OptionParser::parse(const Arguments &args, std::vector<std::string> &operands) const {
    // '-' returns operands in place (whatever POSIXLY_CORRECT says), '+'
    // stops at the first; ':' reports a missing value apart from an
    // unknown option.
    std::string shortOptions = stopAtFirstOperand_ ? "+:h" : "-:h";
    std::vector<option> longOptions;
    // Gives each option the code getopt will return for it. The cast through unsigned char keeps
    // short names within 0 to 255, and options without one get 256 plus their index, so the two
    // ranges cannot meet: the second option of a table, if long only, is 257.
    auto valueOf = [](const Option &option, size_t index) {
        return option.shortName != 0 ? static_cast<int>(static_cast<unsigned char>(option.shortName))
                                     : LONG_ONLY_BASE + static_cast<int>(index);
    };
    for (size_t i = 0; i < options_.size(); ++i) {
        const Option &option = options_[i];
        const bool takesValue = !option.valueName.empty();
        if (option.shortName != 0)
            shortOptions += std::string(1, option.shortName) + (takesValue ? ":" : "");
        // The names are borrowed from options_, which does not change during this const method.
        // The null flag pointer makes getopt_long return the code instead of storing it.
        longOptions.push_back({option.longName.c_str(), takesValue ? required_argument : no_argument, nullptr,
                               valueOf(option, i)});
    }
    longOptions.push_back({"help", no_argument, nullptr, 'h'});
    // getopt_long finds the end of the table by this all-zero entry.
    longOptions.push_back({nullptr, 0, nullptr, 0});
    auto optionWithValue = [&](int value) -> const Option * {
        for (size_t i = 0; i < options_.size(); ++i)
            if (valueOf(options_[i], i) == value)
                return &options_[i];
        return nullptr;
    };

    // getopt skips the first word as the program's name, so one has to stand there. The copy also
    // gives it the writable strings its interface asks for.
    std::vector<std::string> words{"zorb"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char *> argv;
    // argv points into words, so words must not grow or change from here on.
    for (std::string &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    const int argc = static_cast<int>(words.size());

    optind = 0; // 0 starts getopt afresh, for a parser that runs more than once
    opterr = 0; // our messages, not getopt's
    // The word that getopt has just taken as an option, without "=value".
    auto lastWord = [&]() {
        const std::string word = argv[optind - 1];
        return word.substr(0, word.find('='));
    };
    for (;;) {
        int longIndex = -1;
        const int found = getopt_long(argc, argv.data(), shortOptions.c_str(), longOptions.data(), &longIndex);
        if (found == -1)
            break;
        // With '-' in front of the short options, getopt returns each operand as code 1 with its
        // text in optarg.
        if (found == 1) {
            operands.push_back(optarg);
            continue;
        }
        if (found == 'h') {
            printHelp(std::cout);
            return EXIT_OK;
        }
        if (found == ':') {
            const Option *option = optionWithValue(optopt);
            // A long option is named as it was typed. A short one may sit in a group such as -xo,
            // so its name is made from optopt instead of the word.
            const std::string name = lastWord().rfind("--", 0) == 0 ? lastWord() : std::string("-") +
                                                                                       static_cast<char>(optopt);
            const std::string &kind = option != nullptr ? option->valueName : std::string();
            return usageError(name + " needs " + (kind == "PATH" ? "a path" : kind == "N" ? "a number" : "a value"));
        }
        if (found == '?') {
            if (optopt == 0) {
                // An unknown long name, or the start of several.
                const std::string word = lastWord();
                // getopt_long accepts a unique beginning of a long name, so a failed one is either
                // unknown or shared. With --page and --pair-mode in the table, "--pa" matches two
                // and is called ambiguous.
                size_t matches = 0;
                for (const option *option = longOptions.data(); option->name != nullptr; ++option)
                    matches += std::string(option->name).rfind(word.substr(2), 0) == 0;
                return usageError((matches > 1 ? "ambiguous option " : "unknown option ") + word);
            }
            // A known option can end up here only because a value was attached, as in --json=1.
            // 'h' is tested separately because --help is not in options_.
            if (optionWithValue(optopt) != nullptr || optopt == 'h')
                return usageError(lastWord() + " takes no value");
            return usageError(std::string("unknown option -") + static_cast<char>(optopt));
        }
        const Option *option = optionWithValue(found);
        if (option == nullptr)
            return usageError("unknown option " + lastWord());
        if (option->setFlag) {
            option->setFlag();
            continue;
        }
        if (Status status = option->setValue(optarg); !status) {
            // longIndex is set only for long options, so the message uses the form the user chose,
            // with an abbreviated long name written out in full.
            const std::string name =
                longIndex >= 0 ? "--" + option->longName : std::string("-") + option->shortName;
            return usageError(name + " " + status.reason());
        }
    }
    // Picks up what getopt left unread: the words after "--", or everything from the first operand
    // on when parsing stops there.
    for (int i = optind; i < argc; ++i)
        operands.push_back(argv[i]);
    return std::nullopt;
}

// The handler keeps a reference, so target has to outlive the parser's use of it. Any text is
// accepted, even an empty one, and a repeated option overwrites the earlier value.
OptionParser::ValueHandler textOption(std::string &target) {
    return [&target](const std::string &text) {
        target = text;
        return Status();
    };
}

OptionParser::ValueHandler numberOption(uint64_t low, uint64_t high, std::function<void(uint64_t)> set) {
    std::string takes;
    // A very large upper limit is left out of the message but still enforced: 1 to UINT_MAX reads
    // "a whole number above 0", while 1 to 255 reads "a number from 1 to 255".
    if (high >= std::numeric_limits<uint32_t>::max())
        takes = low == 0 ? "a whole number" : "a whole number above " + std::to_string(low - 1);
    else
        takes = "a number from " + std::to_string(low) + " to " + std::to_string(high);
    // Captures copies, because the handler is called long after this function and its locals are
    // gone.
    return [=](const std::string &text) -> Status {
        uint64_t number = 0;
        if (!parseWhole(text, number) || number < low || number > high)
            return notValid(takes, text);
        set(number);
        return {};
    };
}

// The only limits are those of int32_t, since parseWhole fails on a number that does not fit; "-5"
// is accepted.
OptionParser::ValueHandler signedOption(std::function<void(int32_t)> set) {
    return [=](const std::string &text) -> Status {
        int32_t number = 0;
        if (!parseWhole(text, number))
            return notValid("a whole number", text);
        set(number);
        return {};
    };
}

OptionParser::ValueHandler choiceOption(std::vector<std::string> names, std::function<void(size_t)> set) {
    std::string takes;
    // Builds the list for the message: the names 0, 1 and auto become "0, 1 or auto", and a single
    // name stands alone.
    for (size_t i = 0; i < names.size(); ++i)
        takes += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + names[i];
    return [=](const std::string &text) -> Status {
        for (size_t i = 0; i < names.size(); ++i) {
            // The match is exact, with no abbreviations or change of case, and set receives the
            // position in names rather than the text.
            if (text == names[i]) {
                set(i);
                return {};
            }
        }
        return notValid(takes, text);
    };
}

} // namespace zorb::tool
