// From the pixels of any image file to a bilevel image, a row at a time:
// the common ground of the PNG, TIFF and netpbm readers. Rows go straight
// into the bitmap, so reading costs the bitmap and a row or two, and the
// bitmap grows only as rows arrive: a file that promises a large image and
// then ends costs what it delivered.
#ifndef ZORB_TOOLS_GREY_IMAGE_H
#define ZORB_TOOLS_GREY_IMAGE_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bilevel_image.h"
#include "status.h"

namespace zorb::tool {

// The largest image a ZORB header can describe, in either direction.
inline constexpr uint32_t MAX_IMAGE_SIDE = 65535;

// Luminance of an 8-bit colour (ITU-R BT.601 weights, as ppmtopgm uses),
// seen over a white background when it is partly transparent.
uint8_t lumaOf(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha = 255);

// Fails unless an image fits a ZORB image and has at most maxPixels
// pixels: the check every reader makes before it allocates.
Status checkImageLimits(uint64_t width, uint64_t height, uint64_t maxPixels);

// What a source pixel is before any threshold: exactly black, exactly
// white, or anything else (grey, colour, partly transparent).
enum class Tone : uint8_t { black, white, other };

// The tone and luminance of an 8-bit RGBA pixel shown over white: a fully
// transparent pixel is white, an opaque black one black.
struct Shade {
    Tone tone;
    uint8_t luma;
};
Shade shadeOfRgba(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha);

// The message for a picture that is not black and white without a threshold.
extern const char *const NOT_BILEVEL;

// Builds a bilevel image row by row. Without a threshold only black and
// white pixels are taken; with one, pixels whose luminance is below it
// become black.
class BilevelBuilder {
public:
    BilevelBuilder(uint32_t width, uint32_t height, std::optional<int> threshold);

    uint32_t width() const { return image_.width; }
    uint32_t height() const { return image_.height; }
    uint32_t rowsDone() const { return rows_; }

    // Room for every row at once, for a reader that has checked that the
    // input holds them all.
    void reserveAll() { image_.bits.reserve(image_.rowBytes() * image_.height); }

    // The next row, cleared, for a reader that fills in bits itself
    // (pixel 0 in the top bit, 1 = black). Rows come in order.
    uint8_t *nextRow();
    // Row y, which must have come from nextRow() (for readers that fill
    // rows out of order after having made them all).
    uint8_t *row(uint32_t y) { return image_.row(y); }

    // Sets pixel x of a row from its tone and luminance; false for a pixel
    // that is neither black nor white when there is no threshold (the
    // reader then fails with NOT_BILEVEL). A test per pixel, not a Status.
    bool put(uint8_t *row, uint32_t x, Tone tone, uint8_t luma) {
        const bool black = threshold_ ? luma < *threshold_ : tone == Tone::black;
        if (!threshold_ && tone == Tone::other)
            return false;
        if (black)
            row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
        return true;
    }
    // A row of 8-bit RGBA pixels into the next row's bits.
    bool putRgbaRow(uint8_t *row, const uint8_t *rgba, uint32_t count);

    // The image, once every row is done (padding bits cleared).
    BilevelImage finish();

private:
    BilevelImage image_;
    std::optional<int> threshold_;
    uint32_t rows_ = 0;
};

} // namespace zorb::tool

#endif
