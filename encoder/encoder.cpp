#include "encoder/encoder.h"

#include <algorithm>
#include <cstring>

#include "codec/pair_mode.h"
#include "encoder/coded_rows.h"
#include "encoder/file_header_writer.h"
#include "encoder/planning_pipeline.h"
#include "filter/file_header.h"

namespace zorb {

namespace {

inline constexpr uint32_t MAX_DIMENSION = 65535;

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

bool checkInput(const EncoderImage &image, const EncodeOptions &options, std::string &error) {
    if (image.width > MAX_DIMENSION || image.height > MAX_DIMENSION) {
        error = "the image is " + std::to_string(image.width) + " x " + std::to_string(image.height) +
                " pixels, larger than the 65535 x 65535 a ZORB file can hold";
        return false;
    }
    if (image.width == 0 && image.height > 0) {
        // Rows of no bytes give a decoder no bits to read: what it makes of
        // the file's rows is its own choice, so no such file is written.
        error = "an image of width 0 cannot have rows (it has " + std::to_string(image.height) +
                "): a decoder reads no bits for rows of no bytes";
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
    if (options.interpolation != Interpolation::off && !pairFlagsEnabled(options.pairModeOrDefault())) {
        error = "interpolated pairs need a pair mode with flag bits (not 0 or 1)";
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
    CodedRows rows;
    rows.width = image.width;
    rows.height = image.height;
    rows.rowBytes = (static_cast<size_t>(image.width) + 7) / 8;
    rows.rows = image.rows;
    rows.stride = image.stride;
    rows.invert = blackBit == 0;

    // The header's escape width is not known until the rows are planned:
    // the stream goes after a placeholder header, written at the end.
    int32_t level2EscapeBits = options.level2EscapeBits == 6 ? 6 : 3;
    std::vector<uint8_t> file(static_cast<size_t>(HEADER_SIZE), 0);
    bool planFailed = false;
    if (!planAndWrite(rows, options, level2EscapeBits, file, error, planFailed)) {
        if (!planFailed || options.level2EscapeBits != 0)
            return false;
        // Longer runs need the wider level-2 escapes.
        file.assign(static_cast<size_t>(HEADER_SIZE), 0);
        error.clear();
        level2EscapeBits = 6;
        if (!planAndWrite(rows, options, level2EscapeBits, file, error, planFailed))
            return false;
    }

    uint8_t flagsByte = blackBit == 1 ? 0x01 : 0x00;
    if (level2EscapeBits == 6)
        flagsByte |= 0x40;
    const std::vector<uint8_t> header = makeFileHeader(static_cast<uint16_t>(image.width),
                                                       static_cast<uint16_t>(image.height), flagsByte,
                                                       options.pairModeOrDefault());
    std::copy(header.begin(), header.end(), file.begin());
    out = std::move(file);
    return true;
}

} // namespace zorb
