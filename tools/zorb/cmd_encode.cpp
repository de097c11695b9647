// zorb encode IMAGE... -o OUT.zorb|DIR: PNG, PBM/PGM/PPM and TIFF in.
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <optional>

#include "batch.h"
#include "commands.h"
#include "encoder/encoder.h"
#include "file_io.h"
#include "image_io.h"
#include "image_pages.h"
#include "progress.h"

namespace zorb::tool {

namespace {

void printEncodeUsage(std::ostream &out) {
    out << "usage: zorb encode [OPTIONS] IMAGE -o OUT.zorb\n"
           "       zorb encode [OPTIONS] IMAGE... -o DIR\n"
           "Encodes bilevel images (PNG, PBM, PGM, PPM or TIFF) as ZORB files.\n"
           "  -o, --output PATH          the file to write, or a directory for several\n"
           "                             inputs (each written as DIR/NAME.zorb); '-' writes\n"
           "                             to stdout; written only when encoding succeeds\n"
           "  --threshold N              accept greyscale and colour images: pixels with a\n"
           "                             luminance below N (1-255) become black\n"
           "  -j, --jobs N               encode N files at once (default: one per core)\n"
           "  --page N                   encode page N (from 1) of a multi-page TIFF or\n"
           "                             netpbm stream; without it, every page goes into\n"
           "                             DIR as NAME-001.zorb, ..., or page 1 into a file\n"
           "  --pair-mode N              header pair mode: 0 or 1 without pair flag bits,\n"
           "                             any other value up to 65535 with them (default 1,\n"
           "                             the smallest files; 2 with --interpolate)\n"
           "  --black-bit 0|1|auto       which bit value is black in the file (default auto)\n"
           "  --escape-bits 3|6|auto     level-2 run escape width (default auto: 3 unless\n"
           "                             the image has runs that need 6)\n"
           "  --interpolate off|lossless|lossy\n"
           "                             interpolate the first row of a pair: off (default),\n"
           "                             where it comes out exact, or in every full pair\n"
           "  -h, --help                 show this help\n"
           "An IMAGE of '-' is read from stdin. Images that are not black and white are\n"
           "refused unless --threshold is given.\n"
           "Exit codes: 0 success, 1 invalid or unreadable input (any file), 2 usage error.\n";
}

// Reads one page of the input image (source: the path to read it from).
bool readInputImage(const std::string &source, uint32_t page, const ReadOptions &options, BilevelImage &image,
                    std::string &error) {
    std::vector<uint8_t> bytes;
    if (!readWholeFile(source, bytes, error))
        return false;
    return parseImagePage(bytes, page, options, image, error);
}

// Encodes one image into its output.
ConversionResult encodeOne(const ConversionJob &job, const std::string &inputPath, const ReadOptions &reading,
                           EncodeOptions options, ProgressBar *rows) {
    BilevelImage image;
    std::string error;
    if (!readInputImage(inputPath, job.page, reading, image, error))
        return ConversionFailure{job.input, error};
    const EncoderImage source{image.width, image.height, image.bits.data(), image.rowBytes()};
    if (rows != nullptr) {
        rows->setTotal(image.height);
        options.onProgress = [rows](uint32_t done, uint32_t) { rows->setDone(done); };
    }
    std::vector<uint8_t> file;
    if (!encodeZorb(source, options, file, error))
        return ConversionFailure{job.input, error};
    if (job.output == "-") {
        if (std::fwrite(file.data(), 1, file.size(), stdout) != file.size() || std::fflush(stdout) != 0)
            return ConversionFailure{"-", std::string("cannot write to stdout: ") + std::strerror(errno)};
    } else if (!writeFileAtomically(job.output, file, error)) {
        return ConversionFailure{job.output, error};
    }
    return std::nullopt;
}

template <typename T>
bool parseNumber(const std::string &text, T &value) {
    const char *end = text.data() + text.size();
    auto [ptr, failure] = std::from_chars(text.data(), end, value);
    return failure == std::errc() && ptr == end;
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

// "NAME-007.zorb" for page 6 of NAME; at least three digits, more when the
// input has more pages.
std::string pageFileName(const std::string &output, uint32_t page, uint32_t pages) {
    namespace fs = std::filesystem;
    std::string number = std::to_string(page + 1);
    const size_t digits = std::max<size_t>(3, std::to_string(pages).size());
    number.insert(0, digits - std::min(digits, number.size()), '0');
    const fs::path path(output);
    return (path.parent_path() / (path.stem().string() + "-" + number + path.extension().string())).string();
}

// Gives each job its page: every page of a multi-page input into the
// directory, one page into a file (saying so when pages are left out).
// Returns "" or what is wrong; failures names inputs that lack the page.
std::string planPages(std::vector<ConversionJob> &plan, bool toDirectory, std::optional<uint32_t> page,
                      const std::function<std::string(const std::string &)> &sourceOf,
                      std::vector<ConversionFailure> &failures) {
    std::vector<ConversionJob> expanded;
    for (const ConversionJob &job : plan) {
        // Only regular files are read twice (to count, then to encode): a
        // pipe gives its bytes once. An unreadable input is reported when it
        // is encoded.
        std::vector<uint8_t> bytes;
        std::string ignored;
        std::error_code code;
        const std::string source = sourceOf(job.input);
        const bool counted = std::filesystem::is_regular_file(source, code) && readWholeFile(source, bytes, ignored);
        const uint32_t pages = counted ? countPages(bytes) : 1;
        if (page) {
            if (*page > pages) {
                failures.push_back({job.input, "there is no page " + std::to_string(*page) + " (" +
                                                   std::to_string(pages) + (pages == 1 ? " page)" : " pages)")});
                continue;
            }
            expanded.push_back({job.input, toDirectory ? pageFileName(job.output, *page - 1, pages) : job.output,
                                *page - 1});
        } else if (pages > 1 && toDirectory) {
            for (uint32_t p = 0; p < pages; ++p)
                expanded.push_back({job.input, pageFileName(job.output, p, pages), p});
        } else {
            if (pages > 1)
                std::cerr << job.input << ": " << pages << " pages; took page 1 (--page N takes another, "
                          << "-o DIR/ takes every page)\n";
            expanded.push_back(job);
        }
    }
    std::set<std::string> taken;
    for (const ConversionJob &job : expanded) {
        if (job.output != "-" && !taken.insert(std::filesystem::path(job.output).lexically_normal().string()).second)
            return "two pages would both be written to " + job.output;
    }
    plan = std::move(expanded);
    return {};
}

} // namespace

int runEncode(const Arguments &args) {
    std::vector<std::string> inputs;
    std::string output;
    EncodeOptions options;
    bool pairModeGiven = false;
    ReadOptions reading;
    std::optional<unsigned> jobs;
    std::optional<uint32_t> page;
    bool onlyFiles = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string &arg = args[i];
        auto value = [&]() -> const std::string * {
            if (++i == args.size()) {
                reportError("encode: " + arg + " needs a value");
                return nullptr;
            }
            return &args[i];
        };
        if (onlyFiles) {
            inputs.push_back(arg);
            continue;
        }
        if (arg == "--") {
            onlyFiles = true;
            continue;
        }
        if (arg == "--help" || arg == "-h") {
            printEncodeUsage(std::cout);
            return EXIT_OK;
        }
        if (arg == "-o" || arg == "--output") {
            const std::string *text = value();
            if (text == nullptr)
                return EXIT_USAGE;
            output = *text;
        } else if (arg == "--threshold") {
            const std::string *text = value();
            if (text == nullptr)
                return EXIT_USAGE;
            int threshold = 0;
            if (!parseNumber(*text, threshold) || threshold < 1 || threshold > 255) {
                reportError("encode: --threshold takes a number from 1 to 255, not '" + *text + "'");
                return EXIT_USAGE;
            }
            reading.threshold = threshold;
        } else if (arg == "-j" || arg == "--jobs") {
            const std::string *text = value();
            if (text == nullptr)
                return EXIT_USAGE;
            unsigned count = 0;
            if (!parseNumber(*text, count) || count == 0) {
                reportError("encode: " + arg + " takes a whole number above 0, not '" + *text + "'");
                return EXIT_USAGE;
            }
            jobs = count;
        } else if (arg == "--page") {
            const std::string *text = value();
            if (text == nullptr)
                return EXIT_USAGE;
            uint32_t number = 0;
            if (!parseNumber(*text, number) || number == 0) {
                reportError("encode: --page takes a page number from 1, not '" + *text + "'");
                return EXIT_USAGE;
            }
            page = number;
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
            pairModeGiven = true;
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
        } else {
            inputs.push_back(arg);
        }
    }
    if (inputs.empty() || output.empty()) {
        reportError(inputs.empty() ? "encode: no IMAGE given" : "encode: no output given (-o OUT.zorb, or -o - for stdout)");
        printEncodeUsage(std::cerr);
        return EXIT_USAGE;
    }
    // Pair mode 1 has no flag bits and keeps the end-of-row hand-back, which
    // gives the smallest files; interpolation needs the flag bits of mode 2.
    if (!pairModeGiven)
        options.pairMode = options.interpolation == Interpolation::off ? 1 : 2;
    if (options.interpolation != Interpolation::off && options.pairMode <= 1) {
        reportError("encode: --interpolate needs a pair mode with flag bits (not 0 or 1)");
        return EXIT_USAGE;
    }

    if (std::find(inputs.begin(), inputs.end(), "-") != inputs.end() && inputs.size() > 1) {
        reportError("encode: '-' (stdin) must be the only input");
        return EXIT_USAGE;
    }
    std::vector<ConversionJob> plan;
    const bool toStdout = output == "-";
    const bool toDirectory = !toStdout && outputsGoToDirectory(inputs, output);
    if (toStdout) {
        if (inputs.size() > 1) {
            reportError("encode: only one file can be written to stdout");
            return EXIT_USAGE;
        }
        plan.push_back({inputs.front(), "-"});
    } else if (inputs.front() == "-" && toDirectory) {
        // A stream on stdin goes into the directory as stdin.zorb, or
        // stdin-001.zorb, ... when it holds several images.
        plan.push_back({"-", (std::filesystem::path(output) / "stdin.zorb").string()});
    } else if (std::string problem = planOutputs(inputs, output, ".zorb", plan); !problem.empty()) {
        reportError("encode: " + problem);
        return EXIT_USAGE;
    }
    // Standard input is read once, whole, so that its pages can be counted
    // and then read.
    std::string stdinPath;
    if (inputs.front() == "-") {
        std::string error;
        if (!stdinAsNamedFile(stdinPath, error)) {
            std::cerr << "-: " << error << "\n";
            return EXIT_BAD_INPUT;
        }
    }
    auto sourceOf = [&](const std::string &input) { return input == "-" ? stdinPath : input; };
    std::vector<ConversionFailure> missingPages;
    if (std::string problem = planPages(plan, toDirectory, page, sourceOf, missingPages); !problem.empty()) {
        reportError("encode: " + problem);
        return EXIT_USAGE;
    }
    for (const ConversionFailure &failure : missingPages)
        std::cerr << failure.file << ": " << failure.reason << "\n";
    if (toDirectory) {
        std::string error;
        if (!makeOutputDirectory(output, error)) {
            std::cerr << output << ": " << error << "\n";
            return EXIT_BAD_INPUT;
        }
    }
    const size_t failed = runConversions(plan, jobs.value_or(defaultJobCount()), ProgressBar::stderrIsTerminal(),
                                         [&](const ConversionJob &job, ProgressBar *rows) {
                                             return encodeOne(job, sourceOf(job.input), reading, options, rows);
                                         });
    if (failed != 0 || !missingPages.empty())
        return EXIT_BAD_INPUT;
    return EXIT_OK;
}

} // namespace zorb::tool
