// zorb info FILE...: what fltInfo fills for each file.
#include <cstring>
#include <iostream>

#include "commands.h"
#include "filter_module.h"
#include "module_decode.h"
#include "option_parser.h"

namespace zorb::tool {

int runInfo(const Arguments &args) {
    std::string modulePath;
    std::vector<std::string> files;
    OptionParser parser("info",
                        "usage: zorb info [--module PATH] FILE...\n"
                        "Prints what the filter module's fltInfo reports for each file:\n"
                        "format, width, height, bits per pixel, image size and layout code.\n",
                        "Exit codes: 0 success, 1 some file unreadable or not a ZORB file, 2 usage error.\n", 17);
    parser.value(0, "module", "PATH", "use this filter module instead of the one beside zorb", textOption(modulePath));
    if (std::optional<int> exitCode = parser.parse(args, files))
        return *exitCode;
    if (files.empty())
        return parser.missing("FILE");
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
