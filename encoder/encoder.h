// The ZORB encoder: writes files that the filter module decodes back to the
// same image.
#ifndef ZORB_ENCODER_ENCODER_H
#define ZORB_ENCODER_ENCODER_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zorb {

enum class Interpolation { off, lossless, lossy };

// The pair mode when none is given, for the tool and every other caller:
// 1 (no flag bits, the end-of-row hand-back: the smallest files), or 2 when
// interpolating, which needs the flag bits.
constexpr uint16_t defaultPairMode(Interpolation interpolation) { return interpolation == Interpolation::off ? 1 : 2; }

struct EncodeOptions {
    // 0 or 1: no pair flag bits; any other value: flag bits; none: the default.
    std::optional<uint16_t> pairMode;
    int blackBit = -1;          // which bit value is black in the file: 0, 1, or -1 = choose the cheaper
    int level2EscapeBits = 0;   // 3 or 6, or 0 = 3 unless the image needs 6
    Interpolation interpolation = Interpolation::off;
    // When set, told now and then how many rows of the image have been
    // planned so far (up to its height); it may be called from a helper
    // thread of the encoder, never after encodeZorb returns.
    std::function<void(uint32_t rowsDone, uint32_t height)> onProgress;

    uint16_t pairModeOrDefault() const { return pairMode.value_or(defaultPairMode(interpolation)); }
};

struct EncoderImage {           // rows of `stride` bytes, pixel 0 = MSB, 1 = black
    uint32_t width, height;
    const uint8_t *rows;
    size_t stride;
};

// Encodes the whole file (24-byte header + bitstream). On failure returns false
// with one clear sentence in error, and out is untouched.
bool encodeZorb(const EncoderImage &image, const EncodeOptions &options,
                std::vector<uint8_t> &out, std::string &error);

} // namespace zorb

#endif
