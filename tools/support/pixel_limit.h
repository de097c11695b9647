// The largest image the tools make or read unless told otherwise
// (--max-pixels): a guard against a tiny file that declares a huge image.
#ifndef ZORB_TOOLS_PIXEL_LIMIT_H
#define ZORB_TOOLS_PIXEL_LIMIT_H

#include <cstdint>
#include <string>

#include "status.h"

namespace zorb::tool {

// 1 Gi pixels: an A0 page scanned at 600 dpi (19866 x 28087, 558 M pixels)
// passes; 4294967296 lets every ZORB size (up to 65535 x 65535) through.
inline constexpr uint64_t DEFAULT_MAX_PIXELS = uint64_t{1} << 30;

// Fails when width x height is more than maxPixels.
inline Status checkPixelLimit(uint64_t width, uint64_t height, uint64_t maxPixels) {
    // Both sides are below 2^32, so the product fits.
    const uint64_t pixels = width * height;
    if (pixels <= maxPixels)
        return {};
    return Failure{std::to_string(width) + "x" + std::to_string(height) + " is " + std::to_string(pixels) +
                   " pixels, more than --max-pixels " + std::to_string(maxPixels)};
}

} // namespace zorb::tool

#endif
