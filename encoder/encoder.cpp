#include "encoder/encoder.h"

#include <cstring>

#include "encoder/change_list.h"
#include "encoder/row_planner.h"
#include "encoder/stream_writer.h"
#include "encoder/v0_runs.h"
#include "lines/interpolate.h"

#include <algorithm>

namespace zorb {

namespace {

inline constexpr uint32_t MAX_DIMENSION = 65535;
inline constexpr uint32_t MAX_ZERO_WIDTH_HEIGHT = 64;

// The image's rows as the decoder's lines hold them: 1-bits are colour 1,
// which is black or white by the polarity (invert: 0-bits are colour 1).
struct CodedRows {
    uint32_t width = 0;
    uint32_t height = 0;
    size_t rowBytes = 0;
    const uint8_t *rows = nullptr;
    size_t stride = 0;
    bool invert = false;

    const uint8_t *image(uint32_t y) const { return rows + y * stride; }
    // Row y in the decoder's bits, in line (rowBytes bytes or more).
    const uint8_t *coded(uint32_t y, std::vector<uint8_t> &line) const {
        if (!invert)
            return image(y);
        const uint8_t *in = image(y);
        for (size_t i = 0; i < rowBytes; ++i)
            line[i] = static_cast<uint8_t>(~in[i]);
        return line.data();
    }
};

// Set bits of a word, in plain arithmetic (no popcount instruction is assumed).
inline uint64_t bitCount(uint64_t x) {
    x -= (x >> 1) & 0x5555555555555555u;
    x = (x & 0x3333333333333333u) + ((x >> 2) & 0x3333333333333333u);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
    return (x * 0x0101010101010101u) >> 56;
}

// Black pixels of the image, for the choice of polarity: whole 8-byte
// words first, then the row's last bytes, the bits past width masked off.
uint64_t countBlack(const EncoderImage &image) {
    const size_t fullBytes = image.width / 8;
    const size_t fullWords = fullBytes / 8;
    const uint32_t tailBits = image.width % 8;
    const uint8_t tailMask = static_cast<uint8_t>(0xFF00 >> tailBits);
    uint64_t black = 0;
    for (uint32_t y = 0; y < image.height; ++y) {
        const uint8_t *row = image.rows + y * image.stride;
        for (size_t w = 0; w < fullWords; ++w) {
            uint64_t word;
            std::memcpy(&word, row + 8 * w, sizeof word);
            black += bitCount(word);
        }
        for (size_t i = 8 * fullWords; i < fullBytes; ++i)
            black += bitCount(row[i]);
        if (tailBits != 0)
            black += bitCount(row[fullBytes] & tailMask);
    }
    return black;
}

bool sameRow(const uint8_t *a, const uint8_t *b, uint32_t width) {
    const size_t full = width / 8;
    if (std::memcmp(a, b, full) != 0)
        return false;
    const uint32_t tail = width % 8;
    if (tail == 0)
        return true;
    const uint8_t mask = static_cast<uint8_t>(0xFF00 >> tail);
    return ((a[full] ^ b[full]) & mask) == 0;
}

bool checkInput(const EncoderImage &image, const EncodeOptions &options, std::string &error) {
    if (image.width > MAX_DIMENSION || image.height > MAX_DIMENSION) {
        error = "the image is " + std::to_string(image.width) + " x " + std::to_string(image.height) +
                " pixels, larger than the 65535 x 65535 a ZORB file can hold";
        return false;
    }
    if (image.width == 0 && image.height > MAX_ZERO_WIDTH_HEIGHT) {
        // Rows of no bytes give a decoder no bits to read: it sees 0-bits,
        // which decode as one V0_RUN of 64 modes, one mode per row.
        error = "an image of width 0 can have at most 64 rows, not " + std::to_string(image.height);
        return false;
    }
    if (image.width > 0 && image.height > 0) {
        if (image.rows == nullptr) {
            error = "the image has no pixel rows";
            return false;
        }
        if (image.stride < (static_cast<size_t>(image.width) + 7) / 8) {
            error = "the image's row stride is shorter than its width";
            return false;
        }
    }
    if (options.blackBit < -1 || options.blackBit > 1) {
        error = "the black bit must be 0, 1 or automatic";
        return false;
    }
    if (options.level2EscapeBits != 0 && options.level2EscapeBits != 3 && options.level2EscapeBits != 6) {
        error = "the level-2 escape width must be 3 or 6 bits, or automatic";
        return false;
    }
    if (options.interpolation != Interpolation::off && options.interpolation != Interpolation::lossless &&
        options.interpolation != Interpolation::lossy) {
        error = "the interpolation must be off, lossless or lossy";
        return false;
    }
    if (options.interpolation != Interpolation::off && options.pairMode <= 1) {
        error = "interpolated pairs need a pair mode with flag bits (not 0 or 1)";
        return false;
    }
    return true;
}

// Plans every coded row in the decoder's order, flag bits included.
bool planImage(const CodedRows &rows, const EncodeOptions &options, int32_t level2EscapeBits,
               std::vector<StreamEvent> &events, std::string &error) {
    RowPlanSettings settings;
    settings.width = rows.width;
    settings.endOfRowRule = options.pairMode != 0;
    settings.maxRun = maxRunLength(level2EscapeBits);
    const bool flagsEnabled = options.pairMode > 1;

    // The coded rows in the decoder's order, each with the flag bit that
    // stands before it (at a pair start, when flags are enabled).
    struct CodedRow {
        uint32_t y;
        int32_t flagBefore; // -1: none
    };
    std::vector<CodedRow> coded;
    coded.reserve(rows.height);
    const size_t lineBytes = rows.rowBytes + 1;
    std::vector<uint8_t> lastCoded(lineBytes, 0xFF), interpolated(lineBytes, 0xFF);
    std::vector<uint8_t> firstLine(lineBytes, 0xFF), secondLine(lineBytes, 0xFF);
    const uint32_t height = rows.height;
    for (uint32_t first = 0; first < height; first += 2) {
        const bool finalHalfPair = first + 1 == height;
        int32_t flag = -1;
        if (flagsEnabled && !finalHalfPair) {
            flag = 0;
            if (options.interpolation == Interpolation::lossy) {
                flag = 1;
            } else if (options.interpolation == Interpolation::lossless && rows.width > 0) {
                interpolateLine(lastCoded.data(), rows.coded(first + 1, secondLine), interpolated.data(),
                                rows.width, static_cast<uint32_t>(rows.rowBytes));
                flag = sameRow(interpolated.data(), rows.coded(first, firstLine), rows.width) ? 1 : 0;
            }
        }
        if (finalHalfPair) {
            coded.push_back({first, flag});
        } else if (flag == 1) {
            coded.push_back({first + 1, flag});
        } else {
            coded.push_back({first, flag});
            coded.push_back({first + 1, -1});
        }
        if (options.interpolation == Interpolation::lossless) {
            const uint8_t *bits = rows.coded(coded.back().y, firstLine);
            std::copy(bits, bits + rows.rowBytes, lastCoded.begin());
        }
    }

    std::vector<uint32_t> refChanges, curChanges, nextChanges;
    const std::vector<uint8_t> allOnes(lineBytes, 0xFF);
    findChanges(allOnes.data(), rows.width, false, refChanges);
    if (!coded.empty())
        findChanges(rows.image(coded[0].y), rows.width, rows.invert, curChanges);
    RowPlanner planner(settings);
    for (size_t i = 0; i < coded.size(); ++i) {
        const bool last = i + 1 == coded.size();
        if (!last)
            findChanges(rows.image(coded[i + 1].y), rows.width, rows.invert, nextChanges);
        if (coded[i].flagBefore >= 0)
            events.push_back(StreamEvent::pairFlagBit(static_cast<uint8_t>(coded[i].flagBefore)));
        if (!planner.planRow(refChanges, curChanges, last ? nullptr : &nextChanges, events, error)) {
            error = "row " + std::to_string(coded[i].y) + ": " + error;
            return false;
        }
        refChanges.swap(curChanges);
        curChanges.swap(nextChanges);
    }
    return true;
}

} // namespace

bool encodeZorb(const EncoderImage &image, const EncodeOptions &options, std::vector<uint8_t> &out,
                std::string &error) {
    if (!checkInput(image, options, error))
        return false;

    int blackBit = options.blackBit;
    if (blackBit < 0) {
        // Rows start in colour 1 (the 1-bits): make it the page's background.
        const uint64_t pixels = static_cast<uint64_t>(image.width) * image.height;
        blackBit = countBlack(image) * 2 > pixels ? 1 : 0;
    }
    CodedRows rows;
    rows.width = image.width;
    rows.height = image.height;
    rows.rowBytes = (static_cast<size_t>(image.width) + 7) / 8;
    rows.rows = image.rows;
    rows.stride = image.stride;
    rows.invert = blackBit == 0;

    std::vector<StreamEvent> events;
    // About one mode per changing element; text pages have a few dozen per row.
    events.reserve(static_cast<size_t>(image.height) * std::min<size_t>(24, image.width / 8 + 2) + 16);
    int32_t level2EscapeBits = options.level2EscapeBits == 6 ? 6 : 3;
    if (!planImage(rows, options, level2EscapeBits, events, error)) {
        if (options.level2EscapeBits != 0)
            return false;
        // Longer runs need the wider level-2 escapes.
        events.clear();
        error.clear();
        level2EscapeBits = 6;
        if (!planImage(rows, options, level2EscapeBits, events, error))
            return false;
    }
    groupV0Runs(events);

    uint8_t flagsByte = blackBit == 1 ? 0x01 : 0x00;
    if (level2EscapeBits == 6)
        flagsByte |= 0x40;
    std::vector<uint8_t> file = makeFileHeader(static_cast<uint16_t>(image.width),
                                               static_cast<uint16_t>(image.height), flagsByte,
                                               options.pairMode);
    if (!writeModeStream(events, level2EscapeBits, file, error))
        return false;
    out = std::move(file);
    return true;
}

} // namespace zorb
