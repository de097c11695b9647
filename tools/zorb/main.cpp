// zorb: converts ZORB bilevel images, loading the filter module as a host does.
#include <iostream>

#include "commands.h"
#include "option_parser.h"

namespace zorb::tool {

// Adds no colon of its own: a caller passing "info: cannot open" gets "zorb info: cannot open", so
// the command name and its colon belong in message.
void reportError(const std::string &message) { std::cerr << "zorb " << message << "\n"; }

} // namespace zorb::tool

// Handles only the options that stand before the command, then passes the remaining words to that
// command's own parser.
int main(int argc, char **argv) {
    using namespace zorb::tool;
    bool version = false;
    OptionParser parser("",
                        "usage: zorb COMMAND [OPTIONS] ...\n"
                        "Commands:\n"
                        "  info FILE...            what the filter module reports for each file\n"
                        "  decode FILE -o OUT      decode a ZORB file to a PNG, PBM, TIFF or PDF file\n"
                        "  decode FILE... -o DIR   decode many files in parallel into DIR\n"
                        "  decode FILE... -o DOC   decode many files into one multi-page TIFF or PDF\n"
                        "  decode --trace FILE     print every row the module delivers\n"
                        "  encode IMAGE -o OUT     encode a PNG, PBM/PGM/PPM/PAM or TIFF image as a ZORB file\n"
                        "  encode IMAGE... -o DIR  encode many images in parallel into DIR\n"
                        "Options:\n",
                        "See zorb(1) for the whole manual.\n"
                        "Exit codes: 0 success, 1 invalid or unreadable input, 2 usage error.\n",
                        26);
    // helpDescription comes before the flag so that --help is listed first. Stopping at the first
    // operand leaves a command's options alone: for "zorb info --json a", words becomes info,
    // --json, a, and --json is judged by runInfo.
    parser.helpDescription("show this help ('zorb COMMAND --help': a command's options)")
        .flag(0, "version", "show the version", [&] { version = true; })
        .stopAtFirstOperand();
    std::vector<std::string> words;
    if (std::optional<int> exitCode = parser.parse(Arguments(argv + 1, argv + argc), words))
        return *exitCode;
    // Tested before the missing command check, because "zorb --version" has no command.
    if (version) {
        std::cout << "zorb " ZORB_VERSION "\n";
        return EXIT_OK;
    }
    if (words.empty())
        return parser.missing("COMMAND");
    const std::string command = words.front();
    // The command name is removed here, since the run functions expect only their own arguments.
    const Arguments args(words.begin() + 1, words.end());
    // Further words are ignored, so "zorb help encode" prints the general help.
    if (command == "help") {
        parser.printHelp(std::cout);
        return EXIT_OK;
    }
    if (command == "info")
        return runInfo(args);
    if (command == "decode")
        return runDecode(args);
    if (command == "encode")
        return runEncode(args);
    // Reached only when no command matched; usageError prints the message and supplies the exit
    // code.
    return parser.usageError("unknown command '" + command + "' (see 'zorb --help')");
}
