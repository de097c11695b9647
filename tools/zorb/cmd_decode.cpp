// zorb decode FILE -o OUT.pbm, and zorb decode --trace FILE.
#include <charconv>
#include <cstdio>
#include <iostream>
#include <optional>

#include "commands.h"
#include "file_io.h"
#include "filter_module.h"
#include "module_decode.h"
#include "pbm.h"

namespace zorb::tool {

namespace {

void printDecodeUsage(std::ostream &out) {
    out << "usage: zorb decode [--module PATH] FILE -o OUT.pbm\n"
           "       zorb decode --trace [--width N] [--height N] [--bytes-per-line N] FILE\n"
           "Decodes a ZORB file through the filter module.\n"
           "  -o, --output PATH    write the image (PBM), only when the decode succeeds\n"
           "  --trace              print every row the module delivers, as\n"
           "                       'row INDEX flags FLAGS HEX', then 'result CODE'\n"
           "  --width N            BitmapDesc width (default: the file's width)\n"
           "  --height N           BitmapDesc height (default: the file's height)\n"
           "  --bytes-per-line N   BitmapDesc bytesPerLine (default: rows padded to 4 bytes)\n"
           "  --module PATH        use this filter module instead of the one beside zorb\n";
}

template <typename T>
bool parseNumber(const std::string &text, T &value) {
    const char *end = text.data() + text.size();
    auto [ptr, error] = std::from_chars(text.data(), end, value);
    return error == std::errc() && ptr == end;
}

void printTrace(const ModuleDecode &decode) {
    static const char digits[] = "0123456789abcdef";
    std::string line;
    for (const DeliveredRow &row : decode.rows) {
        line = "row " + std::to_string(row.index) + " flags " + std::to_string(row.flags) + " ";
        for (uint8_t byte : row.bytes) {
            line += digits[byte >> 4];
            line += digits[byte & 15];
        }
        line += '\n';
        std::fwrite(line.data(), 1, line.size(), stdout);
    }
    std::printf("result %d\n", decode.result);
}

} // namespace

int runDecode(const Arguments &args) {
    std::string modulePath, output, input;
    bool trace = false;
    BitmapOverrides overrides;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string &arg = args[i];
        auto value = [&](const char *what) -> const std::string * {
            if (++i == args.size()) {
                reportError("decode: " + arg + " needs " + what);
                return nullptr;
            }
            return &args[i];
        };
        if (arg == "--help" || arg == "-h") {
            printDecodeUsage(std::cout);
            return EXIT_OK;
        } else if (arg == "--trace") {
            trace = true;
        } else if (arg == "-o" || arg == "--output" || arg == "--module") {
            const std::string *text = value("a path");
            if (text == nullptr)
                return EXIT_USAGE;
            (arg == "--module" ? modulePath : output) = *text;
        } else if (arg == "--width" || arg == "--height" || arg == "--bytes-per-line") {
            const std::string *text = value("a number");
            if (text == nullptr)
                return EXIT_USAGE;
            bool good;
            if (arg == "--height") {
                int32_t number = 0;
                good = parseNumber(*text, number);
                overrides.height = number;
            } else {
                uint32_t number = 0;
                good = parseNumber(*text, number);
                (arg == "--width" ? overrides.width : overrides.bytesPerLine) = number;
            }
            if (!good) {
                reportError("decode: " + arg + " takes a whole number, not '" + *text + "'");
                return EXIT_USAGE;
            }
        } else if (arg.size() > 1 && arg[0] == '-') {
            reportError("decode: unknown option " + arg);
            return EXIT_USAGE;
        } else if (input.empty()) {
            input = arg;
        } else {
            reportError("decode: more than one input file");
            return EXIT_USAGE;
        }
    }
    if (input.empty() || (!trace && output.empty())) {
        printDecodeUsage(std::cerr);
        return EXIT_USAGE;
    }

    FilterModule module(modulePath);
    if (!module.ok()) {
        reportError("decode: " + module.error());
        return EXIT_BAD_INPUT;
    }
    const ModuleDecode decode = decodeWithModule(module, input, overrides);
    if (decode.probe == ProbeStatus::openFailed) {
        std::cerr << input << ": " << decode.openError << "\n";
        return EXIT_BAD_INPUT;
    }
    if (decode.probe == ProbeStatus::notZorb) {
        std::cerr << input << ": not a ZORB file\n";
        return EXIT_BAD_INPUT;
    }
    if (trace) {
        printTrace(decode);
        std::fflush(stdout);
    }
    if (decode.result != RESULT_OK) {
        std::cerr << input << ": " << describeResult(decode) << "\n";
        return EXIT_BAD_INPUT;
    }
    if (!output.empty()) {
        std::string error;
        if (!writeFileAtomically(output, formatPbm(decodedImage(decode)), error)) {
            std::cerr << output << ": " << error << "\n";
            return EXIT_BAD_INPUT;
        }
    }
    return EXIT_OK;
}

} // namespace zorb::tool
