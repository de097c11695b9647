// The ZORB encoder: writes files that the filter module decodes back to the
// same image.
#ifndef ZORB_ENCODER_ENCODER_H
#define ZORB_ENCODER_ENCODER_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace zorb {

enum class Interpolation { off, lossless, lossy };

struct EncodeOptions {
    uint16_t pairMode = 2;      // 0 or 1: no pair flag bits; any other value: flag bits
    int blackBit = -1;          // which bit value is black in the file: 0, 1, or -1 = choose the cheaper
    int level2EscapeBits = 0;   // 3 or 6, or 0 = 3 unless the image needs 6
    Interpolation interpolation = Interpolation::off;
    // When set, told now and then how many rows of the image have been
    // planned so far (up to its height); it may be called from a helper
    // thread of the encoder, never after encodeZorb returns.
    std::function<void(uint32_t rowsDone, uint32_t height)> onProgress;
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
