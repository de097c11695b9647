#include "encoder/encoder.h"

#include <array>
#include <cstring>

#include "encoder/change_list.h"
#include "encoder/row_planner.h"
#include "encoder/stream_writer.h"
#include "encoder/v0_runs.h"
#include "lines/interpolate.h"

namespace zorb {

namespace {

inline constexpr uint32_t MAX_DIMENSION = 65535;
inline constexpr uint32_t MAX_ZERO_WIDTH_HEIGHT = 64;

// The image's rows as the decoder's line buffers hold them: 1-bits are
// colour 1, one spare byte after each row.
struct CodedRows {
    uint32_t width = 0;
    uint32_t height = 0;
    size_t rowBytes = 0;  // bytes holding pixels
    size_t lineBytes = 0; // at least rowBytes + 1, in whole 64-bit words
    std::vector<uint8_t> bits;

    const uint8_t *row(uint32_t y) const { return bits.data() + y * lineBytes; }
};

CodedRows codedRows(const EncoderImage &image, bool invert) {
    CodedRows rows;
    rows.width = image.width;
    rows.height = image.height;
    rows.rowBytes = (static_cast<size_t>(image.width) + 7) / 8;
    // Room for the change finder's whole 64-bit words.
    rows.lineBytes = (static_cast<size_t>(image.width) + 63) / 64 * 8 + 8;
    rows.bits.assign(rows.lineBytes * image.height, 0xFF);
    const uint8_t flip = invert ? 0xFF : 0x00;
    for (uint32_t y = 0; y < image.height; ++y) {
        const uint8_t *in = image.rows + y * image.stride;
        uint8_t *out = rows.bits.data() + y * rows.lineBytes;
        for (size_t i = 0; i < rows.rowBytes; ++i)
            out[i] = static_cast<uint8_t>(in[i] ^ flip);
    }
    return rows;
}

constexpr std::array<uint8_t, 256> makeBitCounts() {
    std::array<uint8_t, 256> table{};
    for (int i = 0; i < 256; ++i)
        table[i] = static_cast<uint8_t>((i & 1) + table[i / 2]);
    return table;
}
inline constexpr std::array<uint8_t, 256> bitCounts = makeBitCounts();

// Black pixels of the image, for the choice of polarity.
uint64_t countBlack(const EncoderImage &image) {
    const size_t fullBytes = image.width / 8;
    const uint32_t tailBits = image.width % 8;
    const uint8_t tailMask = static_cast<uint8_t>(0xFF00 >> tailBits);
    uint64_t black = 0;
    for (uint32_t y = 0; y < image.height; ++y) {
        const uint8_t *row = image.rows + y * image.stride;
        for (size_t i = 0; i < fullBytes; ++i)
            black += bitCounts[row[i]];
        if (tailBits != 0)
            black += bitCounts[row[fullBytes] & tailMask];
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

    const std::vector<uint8_t> allOnes(rows.lineBytes, 0xFF);
    std::vector<uint8_t> interpolated(rows.lineBytes, 0xFF);
    const uint8_t *ref = allOnes.data();
    std::vector<uint32_t> refChanges, curChanges;
    findChanges(ref, rows.width, refChanges);
    RowPlanner planner(settings);
    auto codeRow = [&](uint32_t y) {
        findChanges(rows.row(y), rows.width, curChanges);
        if (!planner.planRow(refChanges, curChanges, events, error)) {
            error = "row " + std::to_string(y) + ": " + error;
            return false;
        }
        ref = rows.row(y);
        refChanges.swap(curChanges);
        return true;
    };

    const uint32_t height = rows.height;
    const uint32_t pairCount = height / 2 + height % 2;
    for (uint32_t pair = 0; pair < pairCount; ++pair) {
        const uint32_t first = 2 * pair;
        const bool finalHalfPair = first + 1 == height;
        bool flagged = false;
        if (flagsEnabled && !finalHalfPair) {
            if (options.interpolation == Interpolation::lossy) {
                flagged = true;
            } else if (options.interpolation == Interpolation::lossless && rows.width > 0) {
                interpolateLine(ref, rows.row(first + 1), interpolated.data(), rows.width,
                                static_cast<uint32_t>(rows.rowBytes));
                flagged = sameRow(interpolated.data(), rows.row(first), rows.width);
            }
            events.push_back(StreamEvent::pairFlagBit(flagged ? 1 : 0));
        }
        if (finalHalfPair)
            return codeRow(first);
        if (!flagged && !codeRow(first))
            return false;
        if (!codeRow(first + 1))
            return false;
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
    const CodedRows rows = codedRows(image, blackBit == 0);

    std::vector<StreamEvent> events;
    events.reserve(static_cast<size_t>(image.height) * 8 + 16);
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
