// zorb decode FILE... -o OUT, and zorb decode --trace FILE.
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <iostream>
#include <optional>

#include "batch.h"
#include "decode_job.h"
#include "commands.h"
#include "file_io.h"
#include "filter_module.h"
#include "image_io.h"
#include "module_decode.h"
#include "progress.h"

namespace zorb::tool {

namespace {

void printDecodeUsage(std::ostream &out) {
    out << "usage: zorb decode [OPTIONS] FILE -o OUT.png|OUT.pbm|OUT.tif\n"
           "       zorb decode [OPTIONS] FILE... -o DIR\n"
           "       zorb decode --trace [--width N] [--height N] [--bytes-per-line N] FILE\n"
           "Decodes ZORB files through the filter module and writes them as images.\n"
           "A FILE of '-' is read from stdin.\n"
           "  -o, --output PATH    the image to write, or a directory for several inputs\n"
           "                       (each written as DIR/NAME.EXT); '-' writes to stdout;\n"
           "                       an output is written only when its decode succeeds\n"
           "  -f, --format FORMAT  png, pbm or tiff (1-bit, CCITT G4); default: from the\n"
           "                       output's extension, png for a directory, pbm for stdout\n"
           "  -j, --jobs N         decode N files at once (default: one per core)\n"
           "  --trace              print every row the module delivers, as\n"
           "                       'row INDEX flags FLAGS HEX', then 'result CODE'\n"
           "  --width N            BitmapDesc width (default: the file's width)\n"
           "  --height N           BitmapDesc height (default: the file's height)\n"
           "  --bytes-per-line N   BitmapDesc bytesPerLine (default: rows padded to 4 bytes)\n"
           "  --module PATH        use this filter module instead of the one beside zorb\n"
           "  -h, --help           show this help\n"
           "Exit codes: 0 success, 1 invalid or unreadable input (any file), 2 usage error.\n";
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

struct DecodeSettings {
    std::string modulePath;
    std::string output;
    std::vector<std::string> inputs;
    std::optional<ImageFormat> format;
    std::optional<unsigned> jobs;
    bool trace = false;
    BitmapOverrides overrides;
    std::string stdinPath; // where the module opens stdin's copy, for the input "-"

    const std::string &pathOf(const std::string &input) const { return input == "-" ? stdinPath : input; }
};

// Fills settings from the arguments; returns -1 to go on, else the exit code.
int parseDecodeArguments(const Arguments &args, DecodeSettings &settings) {
    bool onlyFiles = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string &arg = args[i];
        auto value = [&](const char *what) -> const std::string * {
            if (++i == args.size()) {
                reportError("decode: " + arg + " needs " + what);
                return nullptr;
            }
            return &args[i];
        };
        if (onlyFiles || arg == "-" || arg.empty() || arg[0] != '-') {
            settings.inputs.push_back(arg);
        } else if (arg == "--") {
            onlyFiles = true;
        } else if (arg == "--help" || arg == "-h") {
            printDecodeUsage(std::cout);
            return EXIT_OK;
        } else if (arg == "--trace") {
            settings.trace = true;
        } else if (arg == "-o" || arg == "--output" || arg == "--module") {
            const std::string *text = value("a path");
            if (text == nullptr)
                return EXIT_USAGE;
            (arg == "--module" ? settings.modulePath : settings.output) = *text;
        } else if (arg == "-f" || arg == "--format") {
            const std::string *text = value("png, pbm or tiff");
            if (text == nullptr)
                return EXIT_USAGE;
            settings.format = formatNamed(*text);
            if (!settings.format) {
                reportError("decode: unknown format '" + *text + "' (png, pbm or tiff)");
                return EXIT_USAGE;
            }
        } else if (arg == "-j" || arg == "--jobs") {
            const std::string *text = value("a number");
            unsigned jobs = 0;
            if (text == nullptr)
                return EXIT_USAGE;
            if (!parseNumber(*text, jobs) || jobs == 0) {
                reportError("decode: " + arg + " takes a whole number above 0, not '" + *text + "'");
                return EXIT_USAGE;
            }
            settings.jobs = jobs;
        } else if (arg == "--width" || arg == "--height" || arg == "--bytes-per-line") {
            const std::string *text = value("a number");
            if (text == nullptr)
                return EXIT_USAGE;
            bool good;
            if (arg == "--height") {
                int32_t number = 0;
                good = parseNumber(*text, number);
                settings.overrides.height = number;
            } else {
                uint32_t number = 0;
                good = parseNumber(*text, number);
                (arg == "--width" ? settings.overrides.width : settings.overrides.bytesPerLine) = number;
            }
            if (!good) {
                reportError("decode: " + arg + " takes a whole number, not '" + *text + "'");
                return EXIT_USAGE;
            }
        } else {
            reportError("decode: unknown option " + arg);
            return EXIT_USAGE;
        }
    }
    return -1;
}

int runTrace(const FilterModule &module, const DecodeSettings &settings) {
    const std::string &input = settings.inputs.front();
    const ModuleDecode decode = decodeWithModule(module, settings.pathOf(input), settings.overrides);
    if (decode.probe != ProbeStatus::recognised) {
        std::cerr << input << ": " << decodeFailure(decode) << "\n";
        return EXIT_BAD_INPUT;
    }
    printTrace(decode);
    std::fflush(stdout);
    if (decode.result != RESULT_OK) {
        std::cerr << input << ": " << describeResult(decode) << "\n";
        return EXIT_BAD_INPUT;
    }
    if (!settings.output.empty()) {
        const ImageFormat format = settings.format.value_or(formatOfPath(settings.output).value_or(ImageFormat::pbm));
        std::vector<uint8_t> bytes;
        std::string error;
        if (!formatImage(decodedImage(decode), format, bytes, error) ||
            !writeFileAtomically(settings.output, bytes, error)) {
            std::cerr << settings.output << ": " << error << "\n";
            return EXIT_BAD_INPUT;
        }
    }
    return EXIT_OK;
}

} // namespace

int runDecode(const Arguments &args) {
    DecodeSettings settings;
    if (int exitCode = parseDecodeArguments(args, settings); exitCode >= 0)
        return exitCode;
    if (settings.inputs.empty() || (!settings.trace && settings.output.empty())) {
        printDecodeUsage(std::cerr);
        return EXIT_USAGE;
    }
    if (settings.trace && settings.inputs.size() > 1) {
        reportError("decode: --trace takes one file");
        return EXIT_USAGE;
    }
    const bool toStdout = settings.output == "-";
    if (toStdout && settings.inputs.size() > 1) {
        reportError("decode: only one file can be written to stdout");
        return EXIT_USAGE;
    }
    if (toStdout && settings.trace) {
        reportError("decode: --trace prints to stdout; write the image to a file");
        return EXIT_USAGE;
    }
    const bool fromStdin = std::find(settings.inputs.begin(), settings.inputs.end(), "-") != settings.inputs.end();
    if (fromStdin && settings.inputs.size() > 1) {
        reportError("decode: '-' (stdin) must be the only input");
        return EXIT_USAGE;
    }
    std::vector<ConversionJob> jobs;
    ImageFormat format = ImageFormat::pbm;
    const bool toDirectory = !toStdout && outputsGoToDirectory(settings.inputs, settings.output);
    if (!settings.trace) {
        if (settings.format) {
            format = *settings.format;
        } else if (toDirectory) {
            format = ImageFormat::png;
        } else if (!toStdout) {
            const auto named = formatOfPath(settings.output);
            if (!named) {
                reportError("decode: cannot tell the image format from '" + settings.output +
                            "'; name it .png, .pbm or .tif, or give --format");
                return EXIT_USAGE;
            }
            format = *named;
        }
        if (toStdout) {
            jobs.push_back({settings.inputs.front(), "-"});
        } else if (std::string problem = planOutputs(settings.inputs, settings.output, extensionOf(format), jobs);
                   !problem.empty()) {
            reportError("decode: " + problem);
            return EXIT_USAGE;
        }
    }

    FilterModule module(settings.modulePath);
    if (!module.ok()) {
        reportError("decode: " + module.error());
        return EXIT_BAD_INPUT;
    }
    if (fromStdin) {
        std::string error;
        if (!stdinAsNamedFile(settings.stdinPath, error)) {
            std::cerr << "-: " << error << "\n";
            return EXIT_BAD_INPUT;
        }
    }
    if (settings.trace)
        return runTrace(module, settings);
    if (toDirectory) {
        std::string error;
        if (!makeOutputDirectory(settings.output, error)) {
            std::cerr << settings.output << ": " << error << "\n";
            return EXIT_BAD_INPUT;
        }
    }

    auto decodeOne = [&](const ConversionJob &job, ProgressBar *rows) {
        return decodeToImageFile(module, job.input, settings.pathOf(job.input), job.output, format,
                                 settings.overrides, rows);
    };
    const size_t failed = runConversions(jobs, settings.jobs.value_or(defaultJobCount()),
                                         ProgressBar::stderrIsTerminal(), decodeOne);
    return failed == 0 ? EXIT_OK : EXIT_BAD_INPUT;
}

} // namespace zorb::tool
