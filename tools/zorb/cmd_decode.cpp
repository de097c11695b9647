// zorb decode FILE... -o OUT, and zorb decode --trace FILE.
#include <algorithm>
#include <filesystem>
#include <charconv>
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
#include "progress.h"

namespace zorb::tool {

namespace {

void printDecodeUsage(std::ostream &out) {
    out << "usage: zorb decode [OPTIONS] FILE -o OUT.png|OUT.pbm|OUT.tif|OUT.pdf\n"
           "       zorb decode [OPTIONS] FILE... -o DOC.tif|DOC.pdf\n"
           "       zorb decode [OPTIONS] FILE... -o DIR\n"
           "       zorb decode --trace [--width N] [--height N] [--bytes-per-line N] FILE\n"
           "Decodes ZORB files through the filter module and writes them as images.\n"
           "A FILE of '-' is read from stdin.\n"
           "  -o, --output PATH    the image to write, or a directory for several inputs\n"
           "                       (each written as DIR/NAME.EXT); '-' writes to stdout;\n"
           "                       an output is written only when its decode succeeds\n"
           "  -f, --format FORMAT  png, pbm, tiff (1-bit, CCITT G4) or pdf; default: from\n"
           "                       the output's extension, png for a directory, pbm for\n"
           "                       stdout. Several inputs and one .tif or .pdf output\n"
           "                       make one document, a page per input in the order given\n"
           "  --list FILE          read the inputs from FILE, one a line, after any others\n"
           "  --dpi X[xY]          the resolution written into TIFF and PNG outputs and\n"
           "                       used for PDF page sizes (PDF default: 200 dpi)\n"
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
    bool pdf = false; // --format pdf
    std::optional<Resolution> resolution;
    std::optional<unsigned> jobs;
    bool trace = false;
    BitmapOverrides overrides;
    std::string stdinPath; // where the module opens stdin's copy, for the input "-"
    std::vector<std::string> listed; // from --list, after the inputs on the command line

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
            const std::string *text = value("png, pbm, tiff or pdf");
            if (text == nullptr)
                return EXIT_USAGE;
            settings.pdf = isPdfName(*text);
            settings.format = settings.pdf ? std::nullopt : formatNamed(*text);
            if (!settings.format && !settings.pdf) {
                reportError("decode: unknown format '" + *text + "' (png, pbm, tiff or pdf)");
                return EXIT_USAGE;
            }
        } else if (arg == "--dpi") {
            const std::string *text = value("a resolution");
            if (text == nullptr)
                return EXIT_USAGE;
            settings.resolution = parseResolution(*text);
            if (!settings.resolution) {
                reportError("decode: --dpi takes X or XxY, positive numbers of pixels per inch, not '" + *text + "'");
                return EXIT_USAGE;
            }
        } else if (arg == "--list") {
            const std::string *text = value("a file");
            if (text == nullptr)
                return EXIT_USAGE;
            std::string error;
            if (!readInputList(*text, settings.listed, error)) {
                reportError("decode: --list " + *text + ": " + error);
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
    settings.inputs.insert(settings.inputs.end(), settings.listed.begin(), settings.listed.end());
    return -1;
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
    if (int exitCode = parseDecodeArguments(args, settings); exitCode >= 0)
        return exitCode;
    if (settings.inputs.empty() || (!settings.trace && settings.output.empty())) {
        reportError(settings.inputs.empty() ? "decode: no FILE given" : "decode: no output given (-o OUT, or -o - for stdout)");
        printDecodeUsage(std::cerr);
        return EXIT_USAGE;
    }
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
