// A bilevel image in memory, as the tools exchange it: rows of
// ceil(width / 8) bytes, pixel 0 in the most significant bit, 1 = black.
#ifndef ZORB_TOOLS_BILEVEL_IMAGE_H
#define ZORB_TOOLS_BILEVEL_IMAGE_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zorb::tool {

struct BilevelImage {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> bits; // height rows of rowBytes() bytes

    size_t rowBytes() const { return (static_cast<size_t>(width) + 7) / 8; }
    uint8_t *row(uint32_t y) { return bits.data() + y * rowBytes(); }
    const uint8_t *row(uint32_t y) const { return bits.data() + y * rowBytes(); }
    bool black(uint32_t x, uint32_t y) const { return (row(y)[x >> 3] >> (7 - (x & 7))) & 1; }

    static BilevelImage blank(uint32_t width, uint32_t height) {
        BilevelImage image;
        image.width = width;
        image.height = height;
        image.bits.assign(image.rowBytes() * height, 0);
        return image;
    }

    // Clears the bits past the width in every row's last byte.
    void clearPadding() {
        if (width % 8 == 0 || height == 0)
            return;
        const uint8_t keep = static_cast<uint8_t>(0xFF00 >> (width % 8));
        for (uint32_t y = 0; y < height; ++y)
            row(y)[rowBytes() - 1] &= keep;
    }

    // Written out rather than defaulted: files that include qpdf are built
    // as C++17 under clang.
    bool operator==(const BilevelImage &other) const {
        return width == other.width && height == other.height && bits == other.bits;
    }
};

} // namespace zorb::tool

#endif
