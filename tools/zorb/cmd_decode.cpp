// zorb decode FILE... -o OUT, and zorb decode --trace FILE.
#include <algorithm>
#include <filesystem>
#include <climits>
#include <cstdio>
#include <iostream>
#include <optional>

#include "batch.h"
#include "decode_job.h"
#include "document_job.h"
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
    bool pdf = false; // --format pdf
    std::optional<Resolution> resolution;
    std::optional<unsigned> jobs;
    bool trace = false;
    BitmapOverrides overrides;
    std::string stdinPath; // where the module opens stdin's copy, for the input "-"
    std::vector<std::string> listed; // from --list, after the inputs on the command line

    const std::string &pathOf(const std::string &input) const { return input == "-" ? stdinPath : input; }
};

// Fills settings from the arguments; returns nothing to go on, else the exit code.
std::optional<int> parseDecodeArguments(const Arguments &args, DecodeSettings &settings) {
    OptionParser parser(
        "decode",
        "usage: zorb decode [OPTIONS] FILE -o OUT.png|OUT.pbm|OUT.tif|OUT.pdf\n"
        "       zorb decode [OPTIONS] FILE... -o DOC.tif|DOC.pdf\n"
        "       zorb decode [OPTIONS] FILE... -o DIR\n"
        "       zorb decode --trace [--width N] [--height N] [--bytes-per-line N] FILE\n"
        "Decodes ZORB files through the filter module and writes them as images.\n"
        "A FILE of '-' is read from stdin.\n",
        "Exit codes: 0 success, 1 invalid or unreadable input (any file), 2 usage error.\n", 23);
    auto format = [&](const std::string &name) -> Status {
        settings.pdf = isPdfName(name);
        settings.format = settings.pdf ? std::nullopt : formatNamed(name);
        if (!settings.format && !settings.pdf)
            return Failure{"takes png, pbm, tiff or pdf, not '" + name + "'"};
        return {};
    };
    parser
        .value('o', "output", "PATH",
               "the image to write, or a directory for several inputs\n"
               "(each written as DIR/NAME.EXT); '-' writes to stdout;\n"
               "an output is written only when its decode succeeds",
               textOption(settings.output))
        .value('f', "format", "FORMAT",
               "png, pbm, tiff (1-bit, CCITT G4) or pdf; default: from\n"
               "the output's extension, png for a directory, pbm for\n"
               "stdout. Several inputs and one .tif or .pdf output\n"
               "make one document, a page per input in the order given",
               format)
        .value(0, "list", "FILE", "read more inputs from FILE, one a line, after the others",
               [&](const std::string &path) -> Status {
                   std::string error;
                   if (!readInputList(path, settings.listed, error))
                       return Failure{"cannot read '" + path + "': " + error};
                   return {};
               })
        .value(0, "dpi", "X[xY]",
               "the resolution written into TIFF and PNG outputs and\n"
               "used for PDF page sizes (PDF default: 200 dpi)",
               [&](const std::string &text) -> Status {
                   settings.resolution = parseResolution(text);
                   if (!settings.resolution)
                       return Failure{"takes X or XxY, positive pixels per inch, not '" + text + "'"};
                   return {};
               })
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
    settings.inputs.insert(settings.inputs.end(), settings.listed.begin(), settings.listed.end());
    if (settings.inputs.empty())
        return parser.missing("FILE");
    if (!settings.trace && settings.output.empty())
        return parser.missing("-o PATH");
    return std::nullopt;
}

// Whether the inputs become one document: a PDF output, or several inputs
// and one TIFF file (not a directory).
std::optional<DocumentFormat> documentOf(const DecodeSettings &settings) {
    const std::string &output = settings.output;
    std::error_code ignored;
    if (settings.trace || (!output.empty() && output.back() == '/') || std::filesystem::is_directory(output, ignored))
        return std::nullopt;
    if (settings.pdf || (!settings.format && isPdfPath(output)))
        return DocumentFormat::pdf;
    const bool tiff = settings.format ? *settings.format == ImageFormat::tiff
                                      : formatOfPath(output) == std::optional<ImageFormat>(ImageFormat::tiff);
    if (tiff && settings.inputs.size() > 1)
        return DocumentFormat::tiff;
    return std::nullopt;
}

int runDocument(const FilterModule &module, const DecodeSettings &settings, DocumentFormat format) {
    std::vector<DocumentPage> pages;
    for (const std::string &input : settings.inputs)
        pages.push_back({input, settings.pathOf(input)});
    const ConversionResult failure =
        decodeToDocument(module, pages, settings.output, {format, settings.resolution, settings.overrides});
    if (failure) {
        std::cerr << failure->file << ": " << failure->reason << "\n";
        return EXIT_BAD_INPUT;
    }
    return EXIT_OK;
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
    const std::optional<DocumentFormat> document = documentOf(settings);
    if (toStdout && settings.inputs.size() > 1 && !document) {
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
    const bool toDirectory = !document && !toStdout && outputsGoToDirectory(settings.inputs, settings.output);
    if (settings.pdf && !document) {
        reportError("decode: a PDF is one file: name it with -o DOC.pdf (or -o - for stdout)");
        return EXIT_USAGE;
    }
    if (!settings.trace && !document) {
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
    if (document)
        return runDocument(module, settings, *document);
    if (toDirectory) {
        std::string error;
        if (!makeOutputDirectory(settings.output, error)) {
            std::cerr << settings.output << ": " << error << "\n";
            return EXIT_BAD_INPUT;
        }
    }

    auto decodeOne = [&](const ConversionJob &job, ProgressBar *rows) {
        return decodeToImageFile(module, job.input, settings.pathOf(job.input), job.output, format,
                                 settings.overrides, rows, settings.resolution);
    };
    const size_t failed = runConversions(jobs, settings.jobs.value_or(defaultJobCount()),
                                         ProgressBar::stderrIsTerminal(), decodeOne);
    return failed == 0 ? EXIT_OK : EXIT_BAD_INPUT;
}

} // namespace zorb::tool
