/*
 * Classifies source pixels by tone and luminance and packs them into a bitmap that grows as rows
 * are asked for. A reader takes a row from nextRow(), fills it through put() or putRgbaRow(), and
 * at the end calls finish() to get the bitmap. rows_ is both the index of the next row and the
 * number of rows that exist so far.
 */
#include "grey_image.h"

#include <algorithm>

#include "pixel_limit.h"

namespace zorb::tool {

const char *const NOT_BILEVEL = "not a bilevel image (it has grey or colour pixels); use --threshold N to convert it";

uint8_t lumaOf(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha) {
    // The weights add up to 1000 and the 500 rounds to nearest: pure red gives (299 * 255 + 500) /
    // 1000 = 76, white exactly 255.
    const uint32_t luma = (299u * red + 587u * green + 114u * blue + 500u) / 1000u;
    // Composite over white: what a viewer shows for a transparent pixel.
    return static_cast<uint8_t>((luma * alpha + 255u * (255u - alpha) + 127u) / 255u);
}

Shade shadeOfRgba(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha) {
    const uint8_t luma = lumaOf(red, green, blue, alpha);
    // Over white, a pixel is black only when opaque and black, white when
    // white or fully transparent.
    if (alpha == 0 || (red == 255 && green == 255 && blue == 255))
        return {Tone::white, luma};
    if (alpha == 255 && red == 0 && green == 0 && blue == 0)
        return {Tone::black, luma};
    return {Tone::other, luma};
}

Status checkImageLimits(uint64_t width, uint64_t height, uint64_t maxPixels) {
    if (width > MAX_IMAGE_SIDE || height > MAX_IMAGE_SIDE)
        return Failure{"the image is " + std::to_string(width) + "x" + std::to_string(height) +
                       " pixels; a ZORB image is at most " + std::to_string(MAX_IMAGE_SIDE) + " pixels either way"};
    return checkPixelLimit(width, height, maxPixels);
}

BilevelBuilder::BilevelBuilder(uint32_t width, uint32_t height, std::optional<int> threshold)
    : threshold_(threshold) {
    image_.width = width;
    image_.height = height;
}

// Growing may move the bitmap, so a pointer from an earlier call goes stale unless reserveAll()
// came first.
uint8_t *BilevelBuilder::nextRow() {
    const size_t rowBytes = image_.rowBytes();
    const size_t total = rowBytes * image_.height;
    const size_t end = rowBytes * (rows_ + 1);
    // Room grows by doubling up to the whole image, never past it.
    if (end > image_.bits.capacity())
        image_.bits.reserve(std::min(total, std::max({end, 2 * image_.bits.capacity(), size_t{1} << 16})));
    image_.bits.resize(end, 0);
    return image_.row(rows_++);
}

bool BilevelBuilder::putRgbaRow(uint8_t *row, const uint8_t *rgba, uint32_t count) {
    for (uint32_t x = 0; x < count; ++x, rgba += 4) {
        const Shade shade = shadeOfRgba(rgba[0], rgba[1], rgba[2], rgba[3]);
        // A refused pixel leaves the bits set before it in the row.
        if (!put(row, x, shade.tone, shade.luma))
            return false;
    }
    return true;
}

BilevelImage BilevelBuilder::finish() {
    // Rows that never arrived are added cleared, so they come out white.
    while (rows_ < image_.height)
        nextRow();
    image_.clearPadding();
    return std::move(image_);
}

} // namespace zorb::tool
