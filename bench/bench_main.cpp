// zorb_bench: decodes (and encodes) every page of a corpus with the ZORB
// filter module, libtiff's CCITT G4 codec and JBIG-KIT, in one process,
// interleaving the codecs run by run so that machine noise spreads over
// all of them, and prints medians, throughput and ratios as Markdown.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "file_io.h"
#include "filter_module.h"
#include "g4_tiff.h"
#include "jbig_bie.h"
#include "page_set.h"
#include "timing.h"
#include "zorb_module_codec.h"
#include "zorb_page_encoder.h"

using namespace zorb;
using namespace zorb::bench;

// The timed calls, one per codec and direction, kept out of line under
// plain names so that callgrind can count exactly their instructions
// (--toggle-collect=zorbBench*).
extern "C" {
// The pixels stay in the polarity that the module delivers: no palette is asked for here, so the
// inversion that preparePage may do is left out of the timing. The caller checks the result code.
__attribute__((noinline)) int32_t zorbBenchDecodeZorb(const tool::FilterModule &module,
                                                      const ZorbFile &file, uint8_t *pixels) {
    return decodeZorbFile(module, file, pixels);
}
__attribute__((noinline)) bool zorbBenchDecodeG4(const std::vector<uint8_t> &tiff, uint8_t *pixels,
                                                 size_t bytes) {
    return decodeG4Tiff(tiff, pixels, bytes);
}
__attribute__((noinline)) bool zorbBenchDecodeJbig(const std::vector<uint8_t> &bie, uint8_t *pixels,
                                                   size_t bytes) {
    return decodeJbig(bie, pixels, bytes);
}
__attribute__((noinline)) bool zorbBenchEncodeZorb(const tool::BilevelImage &page,
                                                   std::vector<uint8_t> &out, std::string &error) {
    return encodeZorbPage(page, out, error);
}
__attribute__((noinline)) bool zorbBenchEncodeG4(const tool::BilevelImage &page,
                                                 std::vector<uint8_t> &out, std::string &error) {
    return encodeG4Tiff(page, out, error);
}
__attribute__((noinline)) bool zorbBenchEncodeJbig(const tool::BilevelImage &page,
                                                   std::vector<uint8_t> &out, std::string &error) {
    return encodeJbig(page, out, error);
}
}

namespace {

// The enumerators index the per-codec arrays below, so CODEC_COUNT must stay last and CODEC_NAMES
// must keep the same order.
enum Codec { ZORB, G4, JBIG, CODEC_COUNT };
const char *const CODEC_NAMES[CODEC_COUNT] = {"ZORB", "G4", "JBIG"};

struct Options {
    std::string corpus;
    std::vector<std::string> pages;
    int runs = 21;
    bool codecs[CODEC_COUNT] = {true, true, true};
    bool decode = true;
    bool encode = true;
    bool bulk = false;
    int bulkRounds = 4;
    std::string module; // path of libzorbflt.so; empty: beside the tool
};

// One page with all that is measured on it. preparePage fills the coded forms and sizes, the
// timing functions append one sample per run for each enabled codec, and report reduces the
// samples to medians. The arrays are indexed by Codec, and the entries of disabled codecs stay
// empty or zero.
struct PageCase {
    Page page;
    uint64_t pixels = 0;
    std::vector<uint8_t> coded[CODEC_COUNT]; // ZORB file, G4 TIFF, JBIG BIE
    // Counting just the strip keeps the TIFF header and directory out of the byte and ns/bit
    // columns of G4.
    uint64_t codedBytes[CODEC_COUNT] = {};   // file, G4 strip only, BIE
    // Filled once by probeZorbFile and then handed to each decode, so that probing is not part of
    // the timed work.
    ZorbFile zorbFile;
    std::vector<double> decodeSeconds[CODEC_COUNT];
    std::vector<double> encodeSeconds[CODEC_COUNT];
};

[[noreturn]] void usage(const char *message) {
    std::fprintf(stderr, "zorb_bench: %s\n", message);
    std::fprintf(stderr,
                 "usage: zorb_bench [--runs N] [--pages A,B] [--only zorb|g4|jbig] [--decode-only]\n"
                 "                  [--encode-only] [--bulk] [--bulk-rounds N] [--module PATH] CORPUS\n");
    std::exit(2);
}

// Splits at commas and drops empty items. For "a,,b" the second comma is found at start 2, so end
// equals start and nothing is pushed, and the result is a and b. An empty text gives an empty
// list.
std::vector<std::string> splitList(const std::string &text) {
    std::vector<std::string> items;
    size_t start = 0;
    while (start <= text.size()) {
        const size_t comma = text.find(',', start);
        const size_t end = comma == std::string::npos ? text.size() : comma;
        if (end > start)
            items.push_back(text.substr(start, end - start));
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return items;
}

Options parseOptions(int argc, char **argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the next argument as the option's value and moves i onto it, so that the loop does
        // not read the value as an option or as the corpus. Ends in usage when the option is the
        // last argument.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                usage((arg + " needs a value").c_str());
            return argv[++i];
        };
        if (arg == "--runs") {
            options.runs = std::atoi(value().c_str());
            if (options.runs < 1)
                usage("--runs must be at least 1");
        } else if (arg == "--pages") {
            options.pages = splitList(value());
        } else if (arg == "--only") {
            const std::string codec = value();
            // All codecs go off before one comes back on, so a repeated --only replaces the
            // earlier choice: zorb and then g4 leaves just g4.
            for (bool &on : options.codecs)
                on = false;
            if (codec == "zorb")
                options.codecs[ZORB] = true;
            else if (codec == "g4")
                options.codecs[G4] = true;
            else if (codec == "jbig")
                options.codecs[JBIG] = true;
            else
                usage("--only takes zorb, g4 or jbig");
        } else if (arg == "--decode-only") {
            // This drops only the encode timing: preparePage still encodes the page, since the
            // decodes need the coded forms.
            options.encode = false;
        } else if (arg == "--encode-only") {
            options.decode = false;
        } else if (arg == "--bulk") {
            options.bulk = true;
        } else if (arg == "--bulk-rounds") {
            options.bulkRounds = std::atoi(value().c_str());
            if (options.bulkRounds < 1)
                usage("--bulk-rounds must be at least 1");
        } else if (arg == "--module") {
            options.module = value();
        } else if (!arg.empty() && arg[0] == '-') {
            usage(("unknown option " + arg).c_str());
        } else if (options.corpus.empty()) {
            options.corpus = arg;
        } else {
            usage("only one corpus folder");
        }
    }
    if (options.corpus.empty())
        usage("no corpus folder");
    return options;
}

// The folder of the ZORB files that the module decodes; removed on every
// way out.
std::filesystem::path workDir;

// Does nothing until main has set workDir. The error_code overload keeps a failed removal from
// throwing, so the program still leaves with the status it meant to give.
void removeWorkDir() {
    std::error_code ignored;
    if (!workDir.empty())
        std::filesystem::remove_all(workDir, ignored);
}

// std::exit does not destroy main's local objects, so the folder is removed here by hand before
// leaving with status 1.
[[noreturn]] void fail(const std::string &message) {
    std::fprintf(stderr, "zorb_bench: %s\n", message.c_str());
    removeWorkDir();
    std::exit(1);
}

// Makes every coded form of the page and checks that each decodes back to
// it exactly, so that the timed decodes are known to do the whole job.
void preparePage(PageCase &pc, const Options &options, const tool::FilterModule &module) {
    const tool::BilevelImage &image = pc.page.image;
    pc.pixels = static_cast<uint64_t>(image.width) * image.height;
    std::string error;
    // One buffer serves the codecs in turn and must keep exactly the page's size, because check
    // compares the vectors as a whole, padding bits included.
    std::vector<uint8_t> decoded(image.bits.size());
    auto check = [&](Codec codec, bool ok) {
        if (!ok)
            fail(pc.page.name + ": the " + CODEC_NAMES[codec] + " decode failed");
        if (decoded != image.bits)
            fail(pc.page.name + ": the " + CODEC_NAMES[codec] + " decode differs from the page");
    };
    if (options.codecs[ZORB]) {
        if (!encodeZorbPage(image, pc.coded[ZORB], error))
            fail(pc.page.name + ": ZORB encode: " + error);
        pc.codedBytes[ZORB] = pc.coded[ZORB].size();
        // The module is given a path and not the bytes, so the coded page must be on disk before
        // probeZorbFile is called.
        const std::string path = (workDir / (pc.page.name + ".zorb")).string();
        if (tool::Status status = tool::writeFileAtomically(path, pc.coded[ZORB]); !status)
            fail(status.reason());
        if (!probeZorbFile(module, path, pc.zorbFile, error))
            fail(error);
        uint32_t palette = 0;
        // Only this untimed decode asks for the palette, which tells whether a 0 bit stands for
        // black. If it does, the bits are inverted to the page's polarity before the comparison.
        const int32_t result = decodeZorbFile(module, pc.zorbFile, decoded.data(), &palette);
        if (zeroBitsAreBlack(palette))
            for (uint8_t &byte : decoded)
                byte = static_cast<uint8_t>(~byte);
        // Inverting also flips the padding bits at the row ends, which would make equal pages
        // differ, so they are cleared. The buffer is moved into view and back without a copy,
        // leaving decoded at full size for the next codec.
        tool::BilevelImage view{image.width, image.height, std::move(decoded)};
        view.clearPadding();
        decoded = std::move(view.bits);
        check(ZORB, result == RESULT_OK);
    }
    if (options.codecs[G4]) {
        if (!encodeG4Tiff(image, pc.coded[G4], error))
            fail(pc.page.name + ": " + error);
        pc.codedBytes[G4] = g4StripBytes(pc.coded[G4]);
        // The buffer may still hold the previous codec's correct page. Clearing it keeps a decoder
        // that writes nothing from passing the comparison.
        std::fill(decoded.begin(), decoded.end(), 0);
        check(G4, decodeG4Tiff(pc.coded[G4], decoded.data(), decoded.size()));
    }
    if (options.codecs[JBIG]) {
        if (!encodeJbig(image, pc.coded[JBIG], error))
            fail(pc.page.name + ": " + error);
        pc.codedBytes[JBIG] = pc.coded[JBIG].size();
        std::fill(decoded.begin(), decoded.end(), 0);
        check(JBIG, decodeJbig(pc.coded[JBIG], decoded.data(), decoded.size()));
    }
}

void timeDecodes(std::vector<PageCase> &cases, const Options &options,
                 const tool::FilterModule &module) {
    // All pages are decoded into one buffer sized for the largest of them and allocated before the
    // clock starts, so its allocation does not enter the times.
    size_t largest = 0;
    for (const PageCase &pc : cases)
        largest = std::max(largest, pc.page.image.bits.size());
    std::vector<uint8_t> pixels(largest);
    for (int run = 0; run < options.runs; ++run) {
        for (PageCase &pc : cases) {
            const size_t bytes = pc.page.image.bits.size();
            // Rotate the order of the codecs from run to run.
            for (int k = 0; k < CODEC_COUNT; ++k) {
                // Run 0 goes ZORB, G4, JBIG, run 1 goes G4, JBIG, ZORB and run 2 goes JBIG, ZORB,
                // G4, so over three runs each codec has been first, second and last once.
                const int codec = (k + run) % CODEC_COUNT;
                if (!options.codecs[codec])
                    continue;
                bool ok = true;
                const double seconds = secondsOf([&] {
                    if (codec == ZORB)
                        ok = zorbBenchDecodeZorb(module, pc.zorbFile, pixels.data()) == RESULT_OK;
                    else if (codec == G4)
                        ok = zorbBenchDecodeG4(pc.coded[G4], pixels.data(), bytes);
                    else
                        ok = zorbBenchDecodeJbig(pc.coded[JBIG], pixels.data(), bytes);
                });
                if (!ok)
                    fail(pc.page.name + ": a timed " + CODEC_NAMES[codec] + " decode failed");
                pc.decodeSeconds[codec].push_back(seconds);
            }
        }
    }
}

void timeEncodes(std::vector<PageCase> &cases, const Options &options) {
    std::vector<uint8_t> out;
    std::string error;
    for (int run = 0; run < options.runs; ++run) {
        for (PageCase &pc : cases) {
            for (int k = 0; k < CODEC_COUNT; ++k) {
                const int codec = (k + run) % CODEC_COUNT;
                if (!options.codecs[codec])
                    continue;
                bool ok = true;
                const double seconds = secondsOf([&] {
                    if (codec == ZORB)
                        ok = zorbBenchEncodeZorb(pc.page.image, out, error);
                    else if (codec == G4)
                        ok = zorbBenchEncodeG4(pc.page.image, out, error);
                    else
                        ok = zorbBenchEncodeJbig(pc.page.image, out, error);
                });
                if (!ok)
                    fail(pc.page.name + ": a timed " + CODEC_NAMES[codec] + " encode failed: " + error);
                pc.encodeSeconds[codec].push_back(seconds);
            }
        }
    }
}

std::string fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// Prints one Markdown table of times per page and in aggregate.
void report(const std::vector<PageCase> &cases, const Options &options, bool decoding) {
    std::vector<int> shown;
    for (int c = 0; c < CODEC_COUNT; ++c)
        if (options.codecs[c])
            shown.push_back(c);
    // A ratio needs ZORB and at least one other codec, so --only leaves these columns out.
    const bool ratios = options.codecs[ZORB] && shown.size() > 1;

    std::printf("\n### %s, median of %d runs\n\n", decoding ? "Decode" : "Encode", options.runs);
    std::printf("| page | size | Mpixel |");
    for (int c : shown)
        std::printf(" %s bytes |", CODEC_NAMES[c]);
    for (int c : shown)
        std::printf(" %s ms |", CODEC_NAMES[c]);
    for (int c : shown)
        std::printf(" %s Mpx/s |", CODEC_NAMES[c]);
    for (int c : shown)
        std::printf(" %s ns/bit |", CODEC_NAMES[c]);
    if (ratios)
        for (int c : shown)
            if (c != ZORB)
                std::printf(" ZORB/%s |", CODEC_NAMES[c]);
    std::printf("\n|---|---|---:|");
    // Each shown codec has four columns, for bytes, ms, Mpx/s and ns/bit, and each codec other
    // than ZORB adds a ratio. All three give 3 * 4 + 2 = 14, after the three page columns already
    // written. A new column must go into the header, this count and row alike.
    const size_t columns = shown.size() * 4 + (ratios ? shown.size() - 1 : 0);
    for (size_t i = 0; i < columns; ++i)
        std::printf("---:|");
    std::printf("\n");

    double totalSeconds[CODEC_COUNT] = {};
    uint64_t totalBytes[CODEC_COUNT] = {};
    uint64_t totalPixels = 0;
    // Prints one line in the header's column order. seconds and bytes are indexed by Codec and not
    // by place in shown, so the arrays of a page and of the totals both fit.
    auto row = [&](const std::string &name, const std::string &size, uint64_t pixels,
                   const double *seconds, const uint64_t *bytes) {
        std::printf("| %s | %s | %s |", name.c_str(), size.c_str(), fixed(pixels / 1e6, 2).c_str());
        for (int c : shown)
            std::printf(" %llu |", static_cast<unsigned long long>(bytes[c]));
        for (int c : shown)
            std::printf(" %s |", fixed(seconds[c] * 1e3, 3).c_str());
        for (int c : shown)
            std::printf(" %s |", fixed(pixels / seconds[c] / 1e6, 0).c_str());
        // Time per coded bit: 1 ms for 10000 bytes is 1e6 ns over 80000 bits, or 12.50.
        for (int c : shown)
            std::printf(" %s |", fixed(seconds[c] * 1e9 / (8.0 * bytes[c]), 2).c_str());
        if (ratios)
            for (int c : shown)
                if (c != ZORB)
                    std::printf(" %s |", fixed(seconds[ZORB] / seconds[c], 3).c_str());
        std::printf("\n");
    };
    for (const PageCase &pc : cases) {
        double seconds[CODEC_COUNT] = {};
        for (int c : shown) {
            seconds[c] = median(decoding ? pc.decodeSeconds[c] : pc.encodeSeconds[c]);
            // The totals add up the medians of the pages, so the speed and ratio in the last row
            // are weighted towards slow pages and are not the average of the rows above.
            totalSeconds[c] += seconds[c];
            totalBytes[c] += pc.codedBytes[c];
        }
        totalPixels += pc.pixels;
        row(pc.page.name,
            std::to_string(pc.page.image.width) + "x" + std::to_string(pc.page.image.height),
            pc.pixels, seconds, pc.codedBytes);
    }
    row("**all pages**", "", totalPixels, totalSeconds, totalBytes);
}

// Bulk conversion: threads take distinct files from a shared list until it
// is done; files per second at 1, 2 and all cores.
void bulkDecodes(const std::vector<PageCase> &cases, const Options &options,
                 const tool::FilterModule &module) {
    std::vector<ZorbFile> files;
    size_t largest = 0;
    uint64_t pixelsPerRound = 0;
    for (const PageCase &pc : cases) {
        largest = std::max(largest, pc.page.image.bits.size());
        pixelsPerRound += pc.pixels;
        for (int copy = 0; copy < options.bulkRounds; ++copy) {
            // The copy keeps what probeZorbFile found, which still holds because the same bytes
            // are written again; only the path changes.
            ZorbFile file = pc.zorbFile;
            file.path = (workDir / (pc.page.name + "-" + std::to_string(copy) + ".zorb")).string();
            if (tool::Status status = tool::writeFileAtomically(file.path, pc.coded[ZORB]); !status)
                fail(status.reason());
            files.push_back(file);
        }
    }
    // hardware_concurrency may return 0 when the count is unknown, hence the lower bound of 1.
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    std::vector<unsigned> threadCounts = {1, 2, cores};
    // unique drops equal neighbours: on two cores {1, 2, 2} becomes {1, 2}.
    threadCounts.erase(std::unique(threadCounts.begin(), threadCounts.end()), threadCounts.end());

    std::printf("\n### Bulk decode through the module, %zu files (%d copies of each page)\n\n",
                files.size(), options.bulkRounds);
    std::printf("| threads | seconds | files/s | Mpixel/s | speed-up |\n|---:|---:|---:|---:|---:|\n");
    double single = 0;
    for (unsigned threads : threadCounts) {
        // Both are shared by the workers of one round and start fresh for each thread count, so
        // each round decodes the whole list from the start.
        std::atomic<size_t> next{0};
        std::atomic<bool> failed{false};
        // Starting and joining the threads is inside the clock, so the time runs until the last
        // worker is done.
        const double seconds = secondsOf([&] {
            std::vector<std::thread> workers;
            for (unsigned t = 0; t < threads; ++t) {
                workers.emplace_back([&] {
                    std::vector<uint8_t> pixels(largest);
                    // fetch_add hands each index to just one worker, and a worker ends at its
                    // first index past the list: with 40 files and 2 threads, next stops at 42.
                    for (size_t i; (i = next.fetch_add(1)) < files.size();)
                        if (decodeZorbFile(module, files[i], pixels.data()) != RESULT_OK)
                            failed = true;
                });
            }
            for (std::thread &worker : workers)
                worker.join();
        });
        // Looked at only after the joins, so that fail removes the folder when no worker is using
        // its files.
        if (failed)
            fail("a bulk decode failed");
        // The first round has one thread, so single is set before any speed-up is printed: 4 s
        // alone and 2.5 s with two threads print 1.60.
        if (threads == 1)
            single = seconds;
        std::printf("| %u | %s | %s | %s | %s |\n", threads, fixed(seconds, 3).c_str(),
                    fixed(files.size() / seconds, 1).c_str(),
                    fixed(pixelsPerRound * options.bulkRounds / seconds / 1e6, 0).c_str(),
                    fixed(single / seconds, 2).c_str());
    }
}

} // namespace

int main(int argc, char **argv) {
    const Options options = parseOptions(argc, argv);
    tool::FilterModule module(options.module);
    if (!module.ok())
        fail(module.error());

    std::vector<Page> pages;
    std::string error;
    if (!loadPages(options.corpus, options.pages, pages, error))
        fail(error);

    char workTemplate[] = "/tmp/zorb-bench-XXXXXX";
    if (mkdtemp(workTemplate) == nullptr)
        fail("cannot make a work folder in /tmp");
    workDir = workTemplate;

    std::vector<PageCase> cases(pages.size());
    for (size_t i = 0; i < pages.size(); ++i) {
        cases[i].page = std::move(pages[i]);
        preparePage(cases[i], options, module);
    }
    // Reached only if no check in preparePage called fail, which is what makes the printed claim
    // true.
    std::printf("Corpus %s: %zu pages; every coded form decodes back to its page exactly.\n",
                options.corpus.c_str(), cases.size());

    if (options.decode) {
        timeDecodes(cases, options, module);
        report(cases, options, true);
    }
    if (options.encode) {
        timeEncodes(cases, options);
        report(cases, options, false);
    }
    // Bulk decoding needs the ZORB bytes made in preparePage, so --bulk has no effect when --only
    // picks another codec.
    if (options.bulk && options.codecs[ZORB])
        bulkDecodes(cases, options, module);
    removeWorkDir();
    return 0;
}
