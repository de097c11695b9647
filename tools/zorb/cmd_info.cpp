// zorb info FILE...: what fltInfo fills for each file.
#include <cstring>
#include <iostream>

#include "commands.h"
#include "filter_module.h"
#include "module_decode.h"

namespace zorb::tool {

namespace {

void printInfoUsage(std::ostream &out) {
    out << "usage: zorb info [--module PATH] FILE...\n"
           "Prints what the filter module's fltInfo reports for each file:\n"
           "format, width, height, bits per pixel, image size and layout code.\n"
           "  --module PATH  use this filter module instead of the one beside zorb\n"
           "  -h, --help     show this help\n"
           "Exit codes: 0 success, 1 some file unreadable or not a ZORB file, 2 usage error.\n";
}

} // namespace

int runInfo(const Arguments &args) {
    std::string modulePath;
    std::vector<std::string> files;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string &arg = args[i];
        if (arg == "--help" || arg == "-h") {
            printInfoUsage(std::cout);
            return EXIT_OK;
        } else if (arg == "--module") {
            if (++i == args.size()) {
                reportError("info: --module needs a path");
                return EXIT_USAGE;
            }
            modulePath = args[i];
        } else if (arg.size() > 1 && arg[0] == '-' && arg != "--") {
            reportError("info: unknown option " + arg);
            return EXIT_USAGE;
        } else if (arg == "--") {
            files.insert(files.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
            break;
        } else {
            files.push_back(arg);
        }
    }
    if (files.empty()) {
        printInfoUsage(std::cerr);
        return EXIT_USAGE;
    }
    FilterModule module(modulePath);
    if (!module.ok()) {
        reportError("info: " + module.error());
        return EXIT_BAD_INPUT;
    }
    int exitCode = EXIT_OK;
    bool first = true;
    for (const std::string &file : files) {
        ImageInfo info{};
        std::string openError;
        const ProbeStatus status = probeFile(module, file, info, openError);
        if (status != ProbeStatus::recognised) {
            std::cout.flush();
            std::cerr << file << ": " << (status == ProbeStatus::openFailed ? openError : "not a ZORB file")
                      << "\n";
            exitCode = EXIT_BAD_INPUT;
            continue;
        }
        if (!first)
            std::cout << "\n";
        first = false;
        std::cout << "format: " << std::string(info.formatName, strnlen(info.formatName, sizeof info.formatName)) << "\n"
                  << "width: " << info.width << "\n"
                  << "height: " << info.height << "\n"
                  << "bits per pixel: " << info.bitsPerPixel << "\n"
                  << "image size: " << info.imageSize << "\n"
                  << "layout code: " << info.layoutCode << "\n";
    }
    return exitCode;
}

} // namespace zorb::tool
