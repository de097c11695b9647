// zorb encode IMAGE... -o OUT.zorb|DIR: PNG, PBM/PGM/PPM and TIFF in.
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <iostream>
#include <optional>

#include "batch.h"
#include "codec/pair_mode.h"
#include "commands.h"
#include "encoder/encoder.h"
#include "file_io.h"
#include "image_io.h"
#include "option_parser.h"
#include "pixel_limit.h"
#include "progress.h"

namespace zorb::tool {

namespace {

// Encodes one image into its output.
ConversionResult encodeOne(const ConversionJob &job, const ReadOptions &reading, EncodeOptions options,
                           ProgressBar *rows) {
    BilevelImage image;
    std::string error;
    if (!readImageFile(job.input, reading, image, error))
        return ConversionFailure{job.input, error};
    if (std::string tooLarge = pixelLimitProblem(image.width, image.height, reading.maxPixels); !tooLarge.empty())
        return ConversionFailure{job.input, tooLarge};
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
            return ConversionFailure{"-", "cannot write to stdout"};
    } else if (!writeFileAtomically(job.output, file, error)) {
        return ConversionFailure{job.output, error};
    }
    return std::nullopt;
}

} // namespace

int runEncode(const Arguments &args) {
    std::vector<std::string> inputs;
    std::string output;
    EncodeOptions options;
    ReadOptions reading;
    std::optional<unsigned> jobs;
    OptionParser parser("encode",
                        "usage: zorb encode [OPTIONS] IMAGE -o OUT.zorb\n"
                        "       zorb encode [OPTIONS] IMAGE... -o DIR\n"
                        "Encodes bilevel images (PNG, PBM, PGM, PPM or TIFF) as ZORB files.\n",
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
        .value(0, "max-pixels", "N",
               "refuse images of more than N pixels (default\n"
               "1073741824, which an A0 page at 600 dpi passes)",
               numberOption(0, UINT64_MAX, [&](uint64_t limit) { reading.maxPixels = limit; }))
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
    if (options.interpolation != Interpolation::off && !pairFlagsEnabled(options.pairModeOrDefault())) {
        reportError("encode: --interpolate needs a pair mode with flag bits (not 0 or 1)");
        return EXIT_USAGE;
    }

    if (std::find(inputs.begin(), inputs.end(), "-") != inputs.end() && inputs.size() > 1) {
        reportError("encode: '-' (stdin) must be the only input");
        return EXIT_USAGE;
    }
    std::vector<ConversionJob> plan;
    const bool toStdout = output == "-";
    if (toStdout) {
        if (inputs.size() > 1) {
            reportError("encode: only one file can be written to stdout");
            return EXIT_USAGE;
        }
        plan.push_back({inputs.front(), "-"});
    } else if (std::string problem = planOutputs(inputs, output, ".zorb", plan); !problem.empty()) {
        reportError("encode: " + problem);
        return EXIT_USAGE;
    }
    if (!toStdout && outputsGoToDirectory(inputs, output)) {
        std::string error;
        if (!makeOutputDirectory(output, error)) {
            std::cerr << output << ": " << error << "\n";
            return EXIT_BAD_INPUT;
        }
    }
    const size_t failed = runConversions(plan, jobs.value_or(defaultJobCount()), ProgressBar::stderrIsTerminal(),
                                         [&](const ConversionJob &job, ProgressBar *rows) {
                                             return encodeOne(job, reading, options, rows);
                                         });
    if (failed != 0)
        return EXIT_BAD_INPUT;
    return EXIT_OK;
}

} // namespace zorb::tool
