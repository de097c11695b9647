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
           "  decode FILE -o OUT      decode a ZORB file to a PNG, PBM or TIFF image\n"
           "  decode FILE... -o DIR   decode many files in parallel into DIR\n"
           "  decode --trace FILE     print every row the module delivers\n"
           "  encode IMAGE -o OUT     encode a PNG, PBM/PGM/PPM or TIFF image as a ZORB file\n"
           "  encode IMAGE... -o DIR  encode many images in parallel into DIR\n"
           "Options:\n"
           "  -h, --help              show this help ('zorb COMMAND --help': a command's options)\n"
           "  --version               show the version\n"
           "See zorb(1) for the whole manual.\n"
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
    if (command == "--version") {
        std::cout << "zorb " ZORB_VERSION "\n";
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
