// A greyscale picture on its way to becoming a bilevel image: the common
// ground of the PNG, TIFF and netpbm readers when the file is not 1-bit.
#ifndef ZORB_TOOLS_GREY_IMAGE_H
#define ZORB_TOOLS_GREY_IMAGE_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bilevel_image.h"

namespace zorb::tool {

// The largest image a ZORB header can describe, in either direction.
inline constexpr uint32_t MAX_IMAGE_SIDE = 65535;

struct GreyImage {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> luma;       // 0 black .. 255 white, row after row
    bool onlyBlackAndWhite = true;   // every source pixel was exactly black or white
};

// Luminance of an 8-bit colour (ITU-R BT.601 weights, as ppmtopgm uses),
// seen over a white background when it is partly transparent.
uint8_t lumaOf(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha = 255);

// Builds a GreyImage from 8-bit RGBA pixels (4 bytes each, row after row).
GreyImage greyFromRgba(uint32_t width, uint32_t height, const uint8_t *rgba);

// Without a threshold, accepts only a picture whose pixels are all black or
// white; with one, pixels darker than it (luma below N) become black.
bool greyToBilevel(const GreyImage &grey, std::optional<int> threshold, BilevelImage &image,
                   std::string &error);

// "" when a width and height fit a ZORB image, else the reason.
std::string checkImageSize(uint64_t width, uint64_t height);

} // namespace zorb::tool

#endif
