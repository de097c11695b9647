// compression_report DIR [NOTES.md]: for every PBM page in DIR, our encoded
// size (lossless, best options; lossy interpolated) against CCITT G4
// (libtiff, one strip) and JBIG1 (JBIG-KIT defaults), and encoding time
// against libtiff's G4 encoding of the same page. Prints a Markdown report,
// followed by the hand-written NOTES.md when one is given.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include <tiffio.h>
extern "C" {
#include <jbig.h>
}

#include "encoder/encoder.h"
#include "file_io.h"
#include "pbm.h"

namespace {

using zorb::tool::BilevelImage;
using Clock = std::chrono::steady_clock;

// ---- CCITT G4 through libtiff, into memory ---------------------------------

struct MemoryFile {
    // The TIFF callbacks below read and write this vector at position. One object serves encodeG4
    // first as its output and then as its input.
    std::vector<uint8_t> bytes;
    toff_t position = 0;
};

// Copies what is left, at most size bytes: with 10 bytes held and position 8, a request for 4 gets
// 2. At or past the end it returns 0 and position stays.
tsize_t memoryRead(thandle_t handle, tdata_t data, tsize_t size) {
    auto *file = static_cast<MemoryFile *>(handle);
    const toff_t available = file->position < file->bytes.size() ? file->bytes.size() - file->position : 0;
    const tsize_t count = static_cast<tsize_t>(std::min<toff_t>(available, static_cast<toff_t>(size)));
    std::memcpy(data, file->bytes.data() + file->position, static_cast<size_t>(count));
    file->position += static_cast<toff_t>(count);
    return count;
}

// Overwrites in place and grows the vector only when the write ends beyond it, since libtiff goes
// back to fill in offsets. After a seek past the end, resize fills the gap with zeros.
tsize_t memoryWrite(thandle_t handle, tdata_t data, tsize_t size) {
    auto *file = static_cast<MemoryFile *>(handle);
    const size_t end = file->position + static_cast<size_t>(size);
    if (end > file->bytes.size())
        file->bytes.resize(end);
    std::memcpy(file->bytes.data() + file->position, data, static_cast<size_t>(size));
    file->position = end;
    return size;
}

// toff_t is unsigned, so a negative offset arrives wrapped and the addition wraps it back: 100
// bytes and an offset of -10 from the end give 90. A whence other than SEEK_SET and SEEK_CUR
// counts from the end.
toff_t memorySeek(thandle_t handle, toff_t offset, int whence) {
    auto *file = static_cast<MemoryFile *>(handle);
    if (whence == SEEK_SET)
        file->position = offset;
    else if (whence == SEEK_CUR)
        file->position += offset;
    else
        file->position = file->bytes.size() + offset;
    return file->position;
}

int memoryClose(thandle_t) { return 0; }
toff_t memorySize(thandle_t handle) { return static_cast<MemoryFile *>(handle)->bytes.size(); }
// Returning 0 tells libtiff that there is no mapping, so it reads through memoryRead.
int memoryMap(thandle_t, tdata_t *, toff_t *) { return 0; }
void memoryUnmap(thandle_t, tdata_t, toff_t) {}

// The bytes of the one G4 strip of the page.
size_t encodeG4(const BilevelImage &page) {
    MemoryFile file;
    TIFF *tiff = TIFFClientOpen("page", "w", &file, memoryRead, memoryWrite, memorySeek, memoryClose,
                                memorySize, memoryMap, memoryUnmap);
    if (tiff == nullptr)
        return 0;
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, page.width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, page.height);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    // In a PBM page 1 is black, which is what min-is-white means, so the bits go in without
    // inversion.
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(tiff, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // The whole page becomes one strip, so the first strip byte count read below is the size of
    // all the coded data.
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, page.height);
    // TIFFWriteScanline takes a non-const buffer while page is const, so each row is passed as a
    // copy.
    std::vector<uint8_t> row(page.rowBytes());
    for (uint32_t y = 0; y < page.height; ++y) {
        std::memcpy(row.data(), page.row(y), row.size());
        TIFFWriteScanline(tiff, row.data(), y, 0);
    }
    // Closing flushes the strip and writes the directory with its byte count; the file cannot be
    // read back before that.
    TIFFClose(tiff);
    // Read the strip's byte count back from the finished file.
    file.position = 0;
    tiff = TIFFClientOpen("page", "r", &file, memoryRead, memoryWrite, memorySeek, memoryClose, memorySize,
                          memoryMap, memoryUnmap);
    if (tiff == nullptr)
        return 0;
    uint64_t *counts = nullptr;
    size_t strip = 0;
    // The array belongs to the TIFF handle, so its first entry is copied out before TIFFClose.
    if (TIFFGetField(tiff, TIFFTAG_STRIPBYTECOUNTS, &counts) && counts != nullptr)
        strip = static_cast<size_t>(counts[0]);
    TIFFClose(tiff);
    return strip;
}

// ---- JBIG1 through JBIG-KIT ------------------------------------------------

void collectJbig(unsigned char *start, size_t length, void *sink) {
    // JBIG-KIT hands over the coded data in pieces and in order, so each piece is appended to the
    // vector given as sink.
    static_cast<std::vector<uint8_t> *>(sink)->insert(static_cast<std::vector<uint8_t> *>(sink)->end(), start,
                                                       start + length);
}

size_t encodeJbig(const BilevelImage &page) {
    std::vector<uint8_t> out;
    // jbg_enc_init takes writable planes and keeps the pointers, so this copy must live until
    // jbg_enc_out is done. A single plane makes a bilevel image.
    std::vector<uint8_t> bits = page.bits;
    unsigned char *planes[1] = {bits.data()};
    jbg_enc_state state;
    jbg_enc_init(&state, page.width, page.height, 1, planes, collectJbig, &out);
    jbg_enc_out(&state);
    jbg_enc_free(&state);
    return out.size();
}

// ---- ours ---------------------------------------------------------------------

size_t encodeZorbSize(const BilevelImage &page, const zorb::EncodeOptions &options) {
    std::vector<uint8_t> out;
    std::string error;
    const zorb::EncoderImage image{page.width, page.height, page.bits.data(), page.rowBytes()};
    if (!zorb::encodeZorb(image, options, out, error)) {
        std::cerr << "encode failed: " << error << "\n";
        return 0;
    }
    return out.size();
}

// The lossless option sets tried for "best options".
std::vector<zorb::EncodeOptions> losslessChoices() {
    zorb::EncodeOptions noFlags;
    noFlags.pairMode = 0;
    zorb::EncodeOptions flags;
    flags.pairMode = 2;
    zorb::EncodeOptions interpolated;
    interpolated.pairMode = 2;
    interpolated.interpolation = zorb::Interpolation::lossless;
    std::vector<zorb::EncodeOptions> choices = {noFlags, flags, interpolated};
    // Two more sets fix the polarity, which the three above leave at its default, so that five
    // sizes are compared for each page.
    for (int blackBit : {0, 1}) {
        zorb::EncodeOptions polarity;
        polarity.pairMode = 0;
        polarity.blackBit = blackBit;
        choices.push_back(polarity);
    }
    return choices;
}

// The closing line of the report spells out 9 in its text, so a change here has to be made there
// too.
inline constexpr int TIMING_ROUNDS = 9;

// Takes the shortest of the repeats, since other load on the machine lengthens a run and does not
// shorten it. With no repeats it returns the starting 1e30.
template <typename F>
double bestMilliseconds(int repeats, F &&work) {
    double best = 1e30;
    for (int i = 0; i < repeats; ++i) {
        const auto start = Clock::now();
        work();
        best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    return best;
}

// Gives three decimals, and 0.000 instead of a division when b is not positive. main also passes 1
// as b just to format a ratio that it already has.
std::string ratio(double a, double b) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", b > 0 ? a / b : 0.0);
    return text;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2 && argc != 3) {
        std::cerr << "usage: compression_report CORPUS_DIR [NOTES.md]\n";
        return 2;
    }
    // The notes are read before anything is printed, so a wrong path ends the program without half
    // a report.
    std::vector<uint8_t> notes;
    if (argc == 3) {
        std::string error;
        if (!zorb::tool::readWholeFile(argv[2], notes, error)) {
            std::cerr << argv[2] << ": " << error << "\n";
            return 1;
        }
    }
    std::vector<std::filesystem::path> pages;
    for (const auto &entry : std::filesystem::directory_iterator(argv[1]))
        if (entry.path().extension() == ".pbm")
            pages.push_back(entry.path());
    // directory_iterator promises no order; sorting makes the rows come out the same way each
    // time.
    std::sort(pages.begin(), pages.end());
    if (pages.empty()) {
        std::cerr << argv[1] << ": no .pbm pages\n";
        return 1;
    }

    std::cout << "# Compression and speed\n\n"
                 "Generated by `bench/make_corpus.sh && build/bin/compression_report corpus bench/encoder_notes.md >\n"
                 "bench/COMPRESSION.md`; the notes after the measurements come from `bench/encoder_notes.md`.\n\n";
    std::cout << "Sizes in bytes. ours: lossless, the smallest of pair mode 0, pair mode 2, pair mode 2 with\n"
                 "lossless interpolation, and pair mode 0 with either polarity. G4: the one strip of a\n"
                 "libtiff CCITT G4 TIFF. JBIG1: JBIG-KIT with jbg_enc_* defaults. lossy: pair mode 2,\n"
                 "every full pair interpolated.\n\n";
    std::cout << "| page | size | ours | G4 | ours/G4 | JBIG1 | ours/JBIG1 | lossy | lossy/JBIG1 |\n"
                 "|---|---|---:|---:|---:|---:|---:|---:|---:|\n";
    size_t totalOurs = 0, totalG4 = 0, totalJbig = 0, totalLossy = 0;
    size_t ccittOurs = 0, ccittG4 = 0;
    double worstCcitt = 0, worstPage = 0;
    double oursMs = 0, g4Ms = 0;
    int timedPages = 0;
    for (const auto &path : pages) {
        std::vector<uint8_t> bytes;
        std::string error;
        BilevelImage page;
        if (!zorb::tool::readWholeFile(path.string(), bytes, error) || !zorb::tool::parsePbm(bytes, page, error)) {
            std::cerr << path << ": " << error << "\n";
            return 1;
        }
        // Bits past the width hold no picture, so they are zeroed once here, before the page goes
        // to the encoders.
        page.clearPadding();
        size_t ours = 0;
        // Sizes 5200, 5100, 0, 5300 and 5150 give 5100: the 0 of a failed encode is passed over,
        // and an ours of 0 means that nothing has been found yet.
        for (const zorb::EncodeOptions &options : losslessChoices()) {
            const size_t size = encodeZorbSize(page, options);
            if (size != 0 && (ours == 0 || size < ours))
                ours = size;
        }
        zorb::EncodeOptions lossyOptions;
        lossyOptions.interpolation = zorb::Interpolation::lossy;
        const size_t lossy = encodeZorbSize(page, lossyOptions);
        const size_t g4 = encodeG4(page);
        const size_t jbig = encodeJbig(page);
        totalOurs += ours;
        totalG4 += g4;
        totalJbig += jbig;
        totalLossy += lossy;
        const std::string name = path.stem().string();
        const double pageRatio = static_cast<double>(ours) / static_cast<double>(g4);
        worstPage = std::max(worstPage, pageRatio);
        // rfind from position 0 can match only at the start of the name: ccitt1 counts, my-ccitt
        // does not.
        if (name.rfind("ccitt", 0) == 0) {
            ccittOurs += ours;
            ccittG4 += g4;
            worstCcitt = std::max(worstCcitt, pageRatio);
        }
        // Only pages of this one size are timed, so the mean time per page compares like with
        // like.
        if (page.width == 1728 && page.height == 2376) {
            const zorb::EncodeOptions defaults;
            // Taken in turns, so that both see the same machine; the best of each.
            double oursBest = 1e30, g4Best = 1e30;
            for (int round = 0; round < TIMING_ROUNDS; ++round) {
                oursBest = std::min(oursBest, bestMilliseconds(1, [&] { encodeZorbSize(page, defaults); }));
                g4Best = std::min(g4Best, bestMilliseconds(1, [&] { encodeG4(page); }));
            }
            oursMs += oursBest;
            g4Ms += g4Best;
            ++timedPages;
        }
        std::cout << "| " << name << " | " << page.width << "x" << page.height << " | " << ours << " | " << g4
                  << " | " << ratio(ours, g4) << " | " << jbig << " | " << ratio(ours, jbig) << " | " << lossy
                  << " | " << ratio(lossy, jbig) << " |\n";
    }
    // These ratios divide the sums, so large pages weigh more: 100 against 200 and 900 against
    // 1000 give 1000 / 1200 = 0.833, not the mean of 0.700.
    std::cout << "| **total** | " << pages.size() << " pages | " << totalOurs << " | " << totalG4 << " | "
              << ratio(totalOurs, totalG4) << " | " << totalJbig << " | " << ratio(totalOurs, totalJbig) << " | "
              << totalLossy << " | " << ratio(totalLossy, totalJbig) << " |\n\n";
    std::cout << "- Lossless, total: " << ratio(totalOurs, totalG4) << " x G4, " << ratio(totalOurs, totalJbig)
              << " x JBIG1; worst page " << ratio(worstPage, 1) << " x G4.\n";
    std::cout << "- CCITT pages: " << ratio(ccittOurs, ccittG4) << " x G4 in total, worst page "
              << ratio(worstCcitt, 1) << " x G4.\n";
    std::cout << "- Lossy (every full pair interpolated), total: " << ratio(totalLossy, totalJbig)
              << " x JBIG1.\n";
    // Without a page of the timed size the means would divide by zero, so the line is left out.
    if (timedPages > 0) {
        char line[200];
        std::snprintf(line, sizeof line,
                      "- Encoding time, 1728 x 2376 pages (%d, best of 9 taken in turns, default options): ours %.2f ms "
                      "per page, libtiff G4 %.2f ms per page, ratio %.2f.\n",
                      timedPages, oursMs / timedPages, g4Ms / timedPages, oursMs / g4Ms);
        std::cout << line;
    }
    if (!notes.empty())
        std::cout << "\n" << std::string(notes.begin(), notes.end());
    return 0;
}
