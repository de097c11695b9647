// zorb: converts ZORB bilevel images, loading the filter module as a host does.
#include <cstring>
#include <iostream>

#include "commands.h"

namespace zorb::tool {

void reportError(const std::string &message) { std::cerr << "zorb " << message << "\n"; }

namespace {

void printUsage(std::ostream &out) {
    out << "usage: zorb COMMAND [OPTIONS] ...\n"
           "Commands:\n"
           "  info FILE...            what the filter module reports for each file\n"
           "  decode FILE -o OUT      decode a ZORB file to an image\n"
           "  decode --trace FILE     print every row the module delivers\n"
           "  encode IN.pbm -o OUT    encode an image as a ZORB file\n"
           "Run 'zorb COMMAND --help' for a command's options.\n"
           "Exit codes: 0 success, 1 invalid or unreadable input, 2 usage error.\n";
}

} // namespace

} // namespace zorb::tool

int main(int argc, char **argv) {
    using namespace zorb::tool;
    if (argc < 2) {
        printUsage(std::cerr);
        return EXIT_USAGE;
    }
    const std::string command = argv[1];
    const Arguments args(argv + 2, argv + argc);
    if (command == "--help" || command == "-h" || command == "help") {
        printUsage(std::cout);
        return EXIT_OK;
    }
    if (command == "info")
        return runInfo(args);
    if (command == "decode")
        return runDecode(args);
    if (command == "encode")
        return runEncode(args);
    std::cerr << "zorb: unknown command '" << command << "'\n";
    printUsage(std::cerr);
    return EXIT_USAGE;
}
