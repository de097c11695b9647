// zorb decode FILE... -o OUT, and zorb decode --trace FILE.
#include <algorithm>
#include <climits>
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
#include "option_parser.h"
#include "progress.h"

namespace zorb::tool {

namespace {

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

// Fills settings from the arguments; returns nothing to go on, else the exit code.
std::optional<int> parseDecodeArguments(const Arguments &args, DecodeSettings &settings) {
    OptionParser parser(
        "decode",
        "usage: zorb decode [OPTIONS] FILE -o OUT.png|OUT.pbm|OUT.tif\n"
        "       zorb decode [OPTIONS] FILE... -o DIR\n"
        "       zorb decode --trace [--width N] [--height N] [--bytes-per-line N] FILE\n"
        "Decodes ZORB files through the filter module and writes them as images.\n"
        "A FILE of '-' is read from stdin.\n",
        "Exit codes: 0 success, 1 invalid or unreadable input (any file), 2 usage error.\n", 23);
    auto format = [&](const std::string &name) -> Status {
        settings.format = formatNamed(name);
        if (!settings.format)
            return Failure{"takes png, pbm or tiff, not '" + name + "'"};
        return {};
    };
    parser
        .value('o', "output", "PATH",
               "the image to write, or a directory for several inputs\n"
               "(each written as DIR/NAME.EXT); '-' writes to stdout;\n"
               "an output is written only when its decode succeeds",
               textOption(settings.output))
        .value('f', "format", "FORMAT",
               "png, pbm or tiff (1-bit, CCITT G4); default: from the\n"
               "output's extension, png for a directory, pbm for stdout",
               format)
        .value('j', "jobs", "N", "decode N files at once (default: one per core)",
               numberOption(1, UINT_MAX, [&](uint64_t jobs) { settings.jobs = static_cast<unsigned>(jobs); }))
        .flag(0, "trace",
              "print every row the module delivers, as\n"
              "'row INDEX flags FLAGS HEX', then 'result CODE'",
              [&] { settings.trace = true; })
        .value(0, "width", "N", "BitmapDesc width (default: the file's width)",
               numberOption(0, UINT32_MAX,
                            [&](uint64_t width) { settings.overrides.width = static_cast<uint32_t>(width); }))
        .value(0, "height", "N", "BitmapDesc height (default: the file's height)",
               signedOption([&](int32_t height) { settings.overrides.height = height; }))
        .value(0, "bytes-per-line", "N", "BitmapDesc bytesPerLine (default: rows padded to 4 bytes)",
               numberOption(0, UINT32_MAX, [&](uint64_t bytes) {
                   settings.overrides.bytesPerLine = static_cast<uint32_t>(bytes);
               }))
        .value(0, "module", "PATH", "use this filter module instead of the one beside zorb",
               textOption(settings.modulePath));
    if (std::optional<int> exitCode = parser.parse(args, settings.inputs))
        return exitCode;
    if (settings.inputs.empty())
        return parser.missing("FILE");
    if (!settings.trace && settings.output.empty())
        return parser.missing("-o PATH");
    return std::nullopt;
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
    if (std::optional<int> exitCode = parseDecodeArguments(args, settings))
        return *exitCode;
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
