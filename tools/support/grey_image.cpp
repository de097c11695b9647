#include "grey_image.h"

namespace zorb::tool {

uint8_t lumaOf(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha) {
    const uint32_t luma = (299u * red + 587u * green + 114u * blue + 500u) / 1000u;
    // Composite over white: what a viewer shows for a transparent pixel.
    return static_cast<uint8_t>((luma * alpha + 255u * (255u - alpha) + 127u) / 255u);
}

GreyImage greyFromRgba(uint32_t width, uint32_t height, const uint8_t *rgba) {
    GreyImage grey;
    grey.width = width;
    grey.height = height;
    const size_t count = static_cast<size_t>(width) * height;
    grey.luma.resize(count);
    for (size_t i = 0; i < count; ++i) {
        const uint8_t *p = rgba + 4 * i;
        grey.luma[i] = lumaOf(p[0], p[1], p[2], p[3]);
        const bool black = p[0] == 0 && p[1] == 0 && p[2] == 0;
        const bool white = p[0] == 255 && p[1] == 255 && p[2] == 255;
        if (p[3] != 255 || (!black && !white))
            grey.onlyBlackAndWhite = false;
    }
    return grey;
}

bool greyToBilevel(const GreyImage &grey, std::optional<int> threshold, BilevelImage &image,
                   std::string &error) {
    if (!threshold && !grey.onlyBlackAndWhite) {
        error = "not a bilevel image (it has grey or colour pixels); use --threshold N to convert it";
        return false;
    }
    const int below = threshold.value_or(128);
    image = BilevelImage::blank(grey.width, grey.height);
    for (uint32_t y = 0; y < grey.height; ++y) {
        const uint8_t *in = grey.luma.data() + static_cast<size_t>(y) * grey.width;
        uint8_t *out = image.row(y);
        for (uint32_t x = 0; x < grey.width; ++x)
            if (in[x] < below)
                out[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
    }
    return true;
}

std::string checkImageSize(uint64_t width, uint64_t height) {
    if (width <= MAX_IMAGE_SIDE && height <= MAX_IMAGE_SIDE)
        return {};
    return "the image is " + std::to_string(width) + "x" + std::to_string(height) +
           " pixels; a ZORB image is at most " + std::to_string(MAX_IMAGE_SIDE) + " pixels either way";
}

} // namespace zorb::tool
