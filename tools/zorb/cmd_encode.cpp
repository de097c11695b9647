// zorb encode IMAGE... -o OUT.zorb|DIR: PNG, PBM/PGM/PPM and TIFF in.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <climits>
#include <cstdio>
#include <iostream>
#include <optional>

#include "batch.h"
#include "commands.h"
#include "encoder/encoder.h"
#include "file_io.h"
#include "image_io.h"
#include "image_pages.h"
#include "option_parser.h"
#include "progress.h"

namespace zorb::tool {

namespace {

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
    ReadOptions reading;
    std::optional<unsigned> jobs;
    std::optional<uint32_t> page;
    OptionParser parser("encode",
                        "usage: zorb encode [OPTIONS] IMAGE -o OUT.zorb\n"
                        "       zorb encode [OPTIONS] IMAGE... -o DIR\n"
                        "Encodes bilevel images (PNG, PBM, PGM, PPM, PAM or TIFF) as ZORB files.\n",
                        "An IMAGE of '-' is read from stdin. Images that are not black and white are\n"
                        "refused unless --threshold is given.\n"
                        "Exit codes: 0 success, 1 invalid or unreadable input (any file), 2 usage error.\n",
                        29);
    parser
        .value('o', "output", "PATH",
               "the file to write, or a directory for several\n"
               "inputs (each written as DIR/NAME.zorb); '-' writes\n"
               "to stdout; written only when encoding succeeds",
               textOption(output))
        .value(0, "threshold", "N",
               "accept greyscale and colour images: pixels with a\n"
               "luminance below N (1-255) become black",
               numberOption(1, 255, [&](uint64_t threshold) { reading.threshold = static_cast<int>(threshold); }))
        .value('j', "jobs", "N", "encode N files at once (default: one per core)",
               numberOption(1, UINT_MAX, [&](uint64_t count) { jobs = static_cast<unsigned>(count); }))
        .value(0, "page", "N",
               "encode page N (from 1) of a multi-page TIFF or\n"
               "netpbm stream; without it, every page goes into\n"
               "DIR as NAME-001.zorb, ..., or page 1 into a file",
               numberOption(1, UINT32_MAX, [&](uint64_t number) { page = static_cast<uint32_t>(number); }))
        .value(0, "pair-mode", "N",
               "header pair mode: 0 or 1 without pair flag bits,\n"
               "any other value up to 65535 with them (default 1,\n"
               "the smallest files; 2 with --interpolate)",
               numberOption(0, 65535,
                            [&](uint64_t pairMode) { options.pairMode = static_cast<uint16_t>(pairMode); }))
        .value(0, "black-bit", "0|1|auto", "which bit value is black in the file (default auto)",
               choiceOption({"0", "1", "auto"},
                            [&](size_t index) { options.blackBit = index == 2 ? -1 : static_cast<int>(index); }))
        .value(0, "escape-bits", "3|6|auto",
               "level-2 run escape width (default auto: 3 unless\n"
               "the image has runs that need 6)",
               choiceOption({"3", "6", "auto"},
                            [&](size_t index) { options.level2EscapeBits = index == 0 ? 3 : index == 1 ? 6 : 0; }))
        .value(0, "interpolate", "off|lossless|lossy",
               "interpolate the first row of a pair: off (default),\n"
               "where it comes out exact, or in every full pair",
               choiceOption({"off", "lossless", "lossy"},
                            [&](size_t index) { options.interpolation = static_cast<Interpolation>(index); }));
    if (std::optional<int> exitCode = parser.parse(args, inputs))
        return *exitCode;
    if (inputs.empty())
        return parser.missing("IMAGE");
    if (output.empty())
        return parser.missing("-o PATH");
    // Without --pair-mode the encoder's default applies (defaultPairMode).
    if (options.interpolation != Interpolation::off && options.pairModeOrDefault() <= 1) {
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
