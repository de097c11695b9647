// How fuzz_roundtrip turns its input into an image and encoder options:
//
//   byte  0    options: bits 0-2 pairMode (0, 1, 2, 3, 0x0100, 0xFFFF, 2, 2),
//              bits 3-4 black bit (automatic, 0, 1, automatic), bits 5-6
//              level-2 escape width (automatic, 3, 6, automatic), bit 7
//              lossless interpolation (when the pair mode has flag bits)
//   byte  1    bit 0: pixels from run lengths instead of raw bits;
//              bit 1: lossy interpolation instead (only decoded, not compared)
//   bytes 2-3  width, little-endian, modulo 4500 (past 4095 a run needs
//              6-bit level-2 escapes)
//   byte  4    height
//   the rest   raw rows (repeated when they run out), or run lengths of
//              alternating colours running on across rows: a byte below 200
//              is that length, a higher one (byte - 200) x 97 + 200
#ifndef ZORB_FUZZ_ROUNDTRIP_INPUT_H
#define ZORB_FUZZ_ROUNDTRIP_INPUT_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "encoder/encoder.h"

namespace zorb::fuzz {

inline constexpr size_t ROUNDTRIP_CONTROL_BYTES = 5;
// Keeps one run fast: taller images are cut to this many pixels.
inline constexpr uint64_t ROUNDTRIP_MAX_PIXELS = 1u << 16;

struct RoundTripSetup {
    EncodeOptions options;
    bool compare = true; // false for lossy interpolation
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rows; // height rows of (width + 7) / 8 bytes, 1 = black
};

inline RoundTripSetup parseRoundTrip(const uint8_t *data, size_t size) {
    static const uint16_t pairModes[8] = {0, 1, 2, 3, 0x0100, 0xFFFF, 2, 2};
    static const int blackBits[4] = {-1, 0, 1, -1};
    static const int escapeBits[4] = {0, 3, 6, 0};
    RoundTripSetup setup;
    const uint8_t o = data[0];
    setup.options.pairMode = pairModes[o & 7];
    setup.options.blackBit = blackBits[(o >> 3) & 3];
    setup.options.level2EscapeBits = escapeBits[(o >> 5) & 3];
    const bool flagBits = setup.options.pairMode > 1;
    if (flagBits && (data[1] & 2) != 0) {
        setup.options.interpolation = Interpolation::lossy;
        setup.compare = false;
    } else if (flagBits && (o & 0x80) != 0) {
        setup.options.interpolation = Interpolation::lossless;
    }
    setup.width = (data[2] | (static_cast<uint32_t>(data[3]) << 8)) % 4500;
    setup.height = data[4];
    if (setup.width > 0 && static_cast<uint64_t>(setup.width) * setup.height > ROUNDTRIP_MAX_PIXELS)
        setup.height = static_cast<uint32_t>(ROUNDTRIP_MAX_PIXELS / setup.width);

    const uint8_t *pixels = data + ROUNDTRIP_CONTROL_BYTES;
    const size_t count = size - ROUNDTRIP_CONTROL_BYTES;
    const size_t rowBytes = (setup.width + 7) / 8;
    setup.rows.assign(rowBytes * setup.height, 0);
    if (count == 0)
        return setup;
    if ((data[1] & 1) == 0) {
        for (size_t i = 0; i < setup.rows.size(); ++i)
            setup.rows[i] = pixels[i % count];
    } else {
        size_t next = 0;
        uint64_t left = 0;
        int colour = 0;
        for (uint32_t y = 0; y < setup.height; ++y) {
            for (uint32_t x = 0; x < setup.width; ++x) {
                while (left == 0 && next < count) {
                    const uint8_t b = pixels[next++];
                    left = b < 200 ? b : (b - 200u) * 97u + 200u;
                    colour ^= 1;
                }
                if (colour)
                    setup.rows[y * rowBytes + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
                if (left > 0)
                    --left;
            }
        }
    }
    // Bits past the width are not part of the image.
    if (setup.width % 8 != 0)
        for (uint32_t y = 0; y < setup.height; ++y)
            setup.rows[y * rowBytes + rowBytes - 1] &= static_cast<uint8_t>(0xFF00 >> (setup.width % 8));
    return setup;
}

} // namespace zorb::fuzz

#endif
