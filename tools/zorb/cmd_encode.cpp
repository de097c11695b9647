// zorb encode IMAGE... -o OUT.zorb|DIR: PNG, PBM/PGM/PPM/PAM and TIFF in.
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <climits>
#include <cstdio>
#include <iostream>
#include <optional>

#include "batch.h"
#include "codec/pair_mode.h"
#include "commands.h"
#include "encoder/encoder.h"
#include "file_io.h"
#include "image_input.h"
#include "image_io.h"
#include "image_pages.h"
#include "option_parser.h"
#include "pixel_limit.h"
#include "progress.h"

namespace zorb::tool {

namespace {

// Encodes one image into output.
Status encodeImage(const BilevelImage &image, const std::string &input, const std::string &output, uint64_t maxPixels,
                   EncodeOptions options, ProgressBar *rows) {
    // The pixel count is checked before any encoding work starts, and a refusal carries the
    // input's name because the output has not been touched yet.
    if (Status status = checkPixelLimit(image.width, image.height, maxPixels); !status)
        return std::move(status).about(input);
    // source holds a pointer into image.bits, not its own pixels, so image has to stay alive and
    // unchanged until encodeZorb returns.
    const EncoderImage source{image.width, image.height, image.bits.data(), image.rowBytes()};
    // rows is null when no progress bar is drawn. options is a by-value copy, so the callback set
    // here stays with this one encoding and never reaches the options the other jobs use. The
    // callback ignores its second argument because the total has just been set from the image
    // height.
    if (rows != nullptr) {
        rows->setTotal(image.height);
        options.onProgress = [rows](uint32_t done, uint32_t) { rows->setDone(done); };
    }
    // The whole encoded file is built in memory first, so an encoder failure returns before
    // anything is written to output.
    std::vector<uint8_t> file;
    std::string error;
    // A failure in the encoder is reported against the input, while a failed write below is
    // reported against the output.
    if (!encodeZorb(source, options, file, error))
        return Failure{error, input};
    return writeFileAtomically(output, file).about(output);
}

// "NAME-007.zorb" for page 6 of NAME.zorb: at least three digits, more
// when the input says it has more pages (a stream of images may simply
// run past 999).
std::string pageFileName(const std::string &output, uint32_t page, std::optional<uint32_t> pages) {
    namespace fs = std::filesystem;
    // page counts from 0. Widening it before adding 1 keeps the largest uint32_t from wrapping
    // round to page 0.
    std::string number = std::to_string(uint64_t{page} + 1);
    // With 1200 pages known, the width is 4 and page 6 becomes "0007"; with an unknown count it
    // stays at 3 and gives "007".
    const size_t digits = std::max<size_t>(3, pages ? std::to_string(*pages).size() : 0);
    // The min keeps the unsigned subtraction from wrapping when the number is wider than the
    // padding: page 1000 of an uncounted stream gives "1001", four characters against three
    // digits, so no zeros are inserted.
    number.insert(0, digits - std::min(digits, number.size()), '0');
    const fs::path path(output);
    // The number goes between stem and extension, so "DIR/scan.zorb" becomes "DIR/scan-007.zorb"
    // in the same directory.
    return (path.parent_path() / (path.stem().string() + "-" + number + path.extension().string())).string();
}

// "3 pages" and the like.
std::string pagesText(uint64_t count) { return std::to_string(count) + (count == 1 ? " page" : " pages"); }

// How long a stream may stay silent after its first image before it is
// taken to hold no more.
constexpr int STREAM_PATIENCE_MS = 250;

// The two choices are independent: a page given together with a directory writes just that page,
// under its numbered name.
struct PageChoice {
    std::optional<uint32_t> page; // --page N, from 1
    bool toDirectory = false;     // every page its own file
};

// Encodes the pages of one input as they are read, one page in memory at a
// time: page N alone (--page), every page into the directory (NAME-001.zorb,
// ... when there are several), or page 1 into a file, saying so when
// there are more.
Status encodeInput(const ConversionJob &job, const ReadOptions &reading, const EncodeOptions &options,
                   const PageChoice &choice, ProgressBar *rows) {
    // input is declared before pages, which is built on it, and is therefore destroyed after it.
    ImageInput input;
    if (Status status = ImageInput::open(job.input, input); !status)
        return std::move(status).about(job.input);
    PageReader pages(input);
    BilevelImage image;
    bool found = false;
    // Pages can only be reached in order. For --page 3 the loop skips pages 1 and 2 and reads just
    // page 3 into image. If the input ends on the way, the failure names the page asked for and
    // the number of pages read so far.
    if (choice.page) {
        for (uint32_t page = 1; page <= *choice.page; ++page) {
            Status status = page < *choice.page ? pages.skip(reading, found) : pages.next(reading, image, found);
            if (!status)
                return std::move(status).about(job.input);
            if (!found)
                return Failure{"there is no page " + std::to_string(*choice.page) + " (" +
                                   pagesText(pages.pagesRead()) + ")",
                               job.input};
        }
        // pageFileName counts from 0, hence the minus 1. A page picked with --page is numbered
        // even if it is the only one, so --page 1 gives NAME-001.zorb.
        const std::string output =
            choice.toDirectory ? pageFileName(job.output, *choice.page - 1, pages.knownCount()) : job.output;
        return encodeImage(image, job.input, output, reading.maxPixels, options, rows);
    }
    // Both remaining cases, one file and a directory, start from this first page, so it is already
    // in image when they begin.
    if (Status status = pages.next(reading, image, found); !status)
        return std::move(status).about(job.input);
    // A successful status with found false means that the input ended; on the very first read that
    // is an error, later on it is the normal end.
    if (!found)
        return Failure{"the input holds no image", job.input};
    // Page 1 is written before the tool looks for further pages, so a slow or damaged rest of the
    // input cannot hold back or spoil the output.
    if (!choice.toDirectory) {
        if (Status status = encodeImage(image, job.input, job.output, reading.maxPixels, options, rows); !status)
            return status;
        // A stream whose writer keeps it open without sending more holds
        // one image: the output is written, and the tool does not wait.
        if (!pages.more(STREAM_PATIENCE_MS))
            return {};
        // The pages of a stream are counted by reading them; a damaged one
        // ends the count.
        uint64_t count = pages.knownCount().value_or(0);
        // Without a known count the remaining pages are read just to be counted. count starts at 1
        // for the page already written and grows after each further successful read: a stream of
        // three images goes 1, 2, 3 and stops when more() finds nothing. Emptying image in the
        // body drops each page's pixels before the next one is read.
        if (!pages.knownCount()) {
            for (count = 1; pages.more(STREAM_PATIENCE_MS) && pages.next(reading, image, found) && found; ++count)
                image = {};
        }
        const std::string line = job.input + ": " + pagesText(count) +
                                 "; took page 1 (--page N takes another, -o DIR/ takes every page)";
        // While a progress bar is in use the note goes through it rather than straight to stderr.
        if (rows != nullptr)
            rows->printLine(line);
        else
            std::cerr << line << "\n";
        // Leaving pages out is only a note, so the job still counts as converted.
        return {};
    }
    // An input with a single page keeps the planned name, without a page number.
    if (!pages.more())
        return encodeImage(image, job.input, job.output, reading.maxPixels, options, rows);
    // The page in image is encoded first and the next one read after it, since page 0 was read
    // above. A failure part way ends the job but leaves the files of the earlier pages in place.
    for (uint32_t page = 0;; ++page) {
        if (Status status = encodeImage(image, job.input, pageFileName(job.output, page, pages.knownCount()),
                                        reading.maxPixels, options, rows);
            !status)
            return status;
        // The old pixels are dropped before the next read, so two pages are not held at once.
        image = {};
        if (Status status = pages.next(reading, image, found); !status)
            return std::move(status).about(job.input);
        if (!found)
            return {};
    }
}

} // namespace

// Works in stages: parse the options, reject combinations that make no sense, plan one job per
// input, create the directory, then convert. Everything up to the plan fails with the usage code,
// and the later stages with the bad input code.
int runEncode(const Arguments &args) {
    std::vector<std::string> inputs;
    std::string output;
    EncodeOptions options;
    ReadOptions reading;
    // Left empty unless --jobs is given, so that the default job count is asked for only when it
    // is needed.
    std::optional<unsigned> jobs;
    PageChoice choice;
    OptionParser parser("encode",
                        "usage: zorb encode [OPTIONS] IMAGE -o OUT.zorb\n"
                        "       zorb encode [OPTIONS] IMAGE... -o DIR\n"
                        "Encodes bilevel images (PNG, PBM, PGM, PPM, PAM or TIFF) as ZORB files.\n",
                        "An IMAGE of '-' is read from stdin. Images that are not black and white are\n"
                        "refused unless --threshold is given.\n"
                        "Exit codes: 0 success, 1 invalid or unreadable input (any file), 2 usage error.\n",
                        29);
    // The handlers write straight into the locals above while parse runs. The choice handlers
    // receive an index, so the order of the names matters: "auto" is index 2 and gives blackBit
    // -1, or level2EscapeBits 0, and the --interpolate names have to follow the order of the
    // Interpolation enumerators because the index is cast to that type.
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
               numberOption(1, UINT32_MAX, [&](uint64_t number) { choice.page = static_cast<uint32_t>(number); }))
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
    // An exit code here means that help was printed or a usage error reported, so there is nothing
    // left to do.
    if (std::optional<int> exitCode = parser.parse(args, inputs))
        return *exitCode;
    if (inputs.empty())
        return parser.missing("IMAGE");
    // An empty path given to -o is treated like a missing one.
    if (output.empty())
        return parser.missing("-o PATH");
    // Without --pair-mode the encoder's default applies (defaultPairMode).
    if (options.interpolation != Interpolation::off && !pairFlagsEnabled(options.pairModeOrDefault())) {
        reportError("encode: --interpolate needs a pair mode with flag bits (not 0 or 1)");
        return EXIT_USAGE;
    }

    // Standard input can be consumed only once and has no file name to derive an output from, so
    // it may not be mixed with other inputs.
    if (std::find(inputs.begin(), inputs.end(), "-") != inputs.end() && inputs.size() > 1) {
        reportError("encode: '-' (stdin) must be the only input");
        return EXIT_USAGE;
    }
    std::vector<ConversionJob> plan;
    const bool toStdout = output == "-";
    // Stdout is ruled out first, so "-" is never examined as a possible directory name.
    choice.toDirectory = !toStdout && outputsGoToDirectory(inputs, output);
    if (toStdout) {
        if (inputs.size() > 1) {
            reportError("encode: only one file can be written to stdout");
            return EXIT_USAGE;
        }
        plan.push_back({inputs.front(), "-"});
    } else if (inputs.front() == "-" && choice.toDirectory) {
        // A stream on stdin goes into the directory as stdin.zorb, or
        // stdin-001.zorb, ... when it holds several images.
        plan.push_back({"-", (std::filesystem::path(output) / "stdin.zorb").string()});
    } else if (Status status = planOutputs(inputs, output, ".zorb", plan); !status) {
        // A plan that cannot be made counts as a mistake on the command line, not as bad input.
        reportError("encode: " + status.reason());
        return EXIT_USAGE;
    }
    // The directory is created only once the plan stands, so a usage error leaves no empty
    // directory behind.
    if (choice.toDirectory) {
        if (Status status = makeOutputDirectory(output); !status) {
            std::cerr << output << ": " << status.reason() << "\n";
            return EXIT_BAD_INPUT;
        }
    }
    // The jobs share reading, options and choice by reference. encodeInput takes them as const and
    // encodeImage copies the options before changing them, which is what lets several files be
    // encoded at once.
    const size_t failed = runConversions(plan, jobs.value_or(defaultJobCount()), ProgressBar::stderrIsTerminal(),
                                         [&](const ConversionJob &job, ProgressBar *rows) {
                                             return encodeInput(job, reading, options, choice, rows);
                                         });
    // One failed job is enough for the bad input code, even if the others were written.
    if (failed != 0)
        return EXIT_BAD_INPUT;
    return EXIT_OK;
}

} // namespace zorb::tool
