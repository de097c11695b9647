// zorb encode IN.pbm -o OUT.zorb.
#include <charconv>
#include <iostream>

#include "commands.h"
#include "encoder/encoder.h"
#include "file_io.h"
#include "pbm.h"

namespace zorb::tool {

namespace {

void printEncodeUsage(std::ostream &out) {
    out << "usage: zorb encode [OPTIONS] IN.pbm -o OUT.zorb\n"
           "Encodes a bilevel image (PBM, P4 or P1) as a ZORB file.\n"
           "  -o, --output PATH          write the file, only when encoding succeeds\n"
           "  --pair-mode N              header pair mode: 0 or 1 without pair flag bits,\n"
           "                             any other value up to 65535 with them (default 2)\n"
           "  --black-bit 0|1|auto       which bit value is black in the file (default auto)\n"
           "  --escape-bits 3|6|auto     level-2 run escape width (default auto: 3 unless\n"
           "                             the image has runs that need 6)\n"
           "  --interpolate off|lossless|lossy\n"
           "                             interpolate the first row of a pair: off (default),\n"
           "                             where it comes out exact, or in every full pair\n";
}

// Reads the input image; the one place that knows the input formats.
bool readInputImage(const std::string &path, BilevelImage &image, std::string &error) {
    std::vector<uint8_t> bytes;
    if (!readWholeFile(path, bytes, error))
        return false;
    return parsePbm(bytes, image, error);
}

bool parseChoice(const std::string &text, const char *const *names, int count, int &index) {
    for (int i = 0; i < count; ++i) {
        if (text == names[i]) {
            index = i;
            return true;
        }
    }
    return false;
}

} // namespace

int runEncode(const Arguments &args) {
    std::string input, output;
    EncodeOptions options;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string &arg = args[i];
        auto value = [&]() -> const std::string * {
            if (++i == args.size()) {
                reportError("encode: " + arg + " needs a value");
                return nullptr;
            }
            return &args[i];
        };
        if (arg == "--help" || arg == "-h") {
            printEncodeUsage(std::cout);
            return EXIT_OK;
        }
        if (arg == "-o" || arg == "--output") {
            const std::string *text = value();
            if (text == nullptr)
                return EXIT_USAGE;
            output = *text;
        } else if (arg == "--pair-mode") {
            const std::string *text = value();
            if (text == nullptr)
                return EXIT_USAGE;
            uint16_t number = 0;
            const char *end = text->data() + text->size();
            auto [ptr, failure] = std::from_chars(text->data(), end, number);
            if (failure != std::errc() || ptr != end) {
                reportError("encode: --pair-mode takes a number from 0 to 65535, not '" + *text + "'");
                return EXIT_USAGE;
            }
            options.pairMode = number;
        } else if (arg == "--black-bit" || arg == "--escape-bits" || arg == "--interpolate") {
            const std::string *text = value();
            if (text == nullptr)
                return EXIT_USAGE;
            int index = 0;
            if (arg == "--black-bit") {
                static const char *const names[] = {"0", "1", "auto"};
                if (!parseChoice(*text, names, 3, index)) {
                    reportError("encode: --black-bit takes 0, 1 or auto, not '" + *text + "'");
                    return EXIT_USAGE;
                }
                options.blackBit = index == 2 ? -1 : index;
            } else if (arg == "--escape-bits") {
                static const char *const names[] = {"3", "6", "auto"};
                if (!parseChoice(*text, names, 3, index)) {
                    reportError("encode: --escape-bits takes 3, 6 or auto, not '" + *text + "'");
                    return EXIT_USAGE;
                }
                options.level2EscapeBits = index == 0 ? 3 : index == 1 ? 6 : 0;
            } else {
                static const char *const names[] = {"off", "lossless", "lossy"};
                if (!parseChoice(*text, names, 3, index)) {
                    reportError("encode: --interpolate takes off, lossless or lossy, not '" + *text + "'");
                    return EXIT_USAGE;
                }
                options.interpolation = static_cast<Interpolation>(index);
            }
        } else if (arg.size() > 1 && arg[0] == '-') {
            reportError("encode: unknown option " + arg);
            return EXIT_USAGE;
        } else if (input.empty()) {
            input = arg;
        } else {
            reportError("encode: more than one input file");
            return EXIT_USAGE;
        }
    }
    if (input.empty() || output.empty()) {
        printEncodeUsage(std::cerr);
        return EXIT_USAGE;
    }
    if (options.interpolation != Interpolation::off && options.pairMode <= 1) {
        reportError("encode: --interpolate needs a pair mode with flag bits (not 0 or 1)");
        return EXIT_USAGE;
    }

    BilevelImage image;
    std::string error;
    if (!readInputImage(input, image, error)) {
        std::cerr << input << ": " << error << "\n";
        return EXIT_BAD_INPUT;
    }
    const EncoderImage source{image.width, image.height, image.bits.data(), image.rowBytes()};
    std::vector<uint8_t> file;
    if (!encodeZorb(source, options, file, error)) {
        std::cerr << input << ": " << error << "\n";
        return EXIT_BAD_INPUT;
    }
    if (!writeFileAtomically(output, file, error)) {
        std::cerr << output << ": " << error << "\n";
        return EXIT_BAD_INPUT;
    }
    return EXIT_OK;
}

} // namespace zorb::tool
