/*
 * Draws synthetic black-and-white test images into a blank bitmap and clears the padding bits
 * last. Single pixels and clipped rectangles are the building blocks for most patterns, while
 * repeated rows are written as whole bytes. Random choices draw from the caller's generator, so an
 * image depends on the seed and on the draws made before it; adding or removing a draw changes
 * later images too.
 */
#include "test_images.h"

namespace zorb::test {

namespace {

void setPixel(tool::BilevelImage &image, uint32_t x, uint32_t y, bool black) {
    // The leftmost pixel is the top bit of its byte: x = 10 gives byte 1 and mask 0x20. Nothing is
    // checked here, so x and y must lie inside the image.
    uint8_t &byte = image.row(y)[x >> 3];
    const uint8_t mask = static_cast<uint8_t>(0x80 >> (x & 7));
    byte = black ? static_cast<uint8_t>(byte | mask) : static_cast<uint8_t>(byte & ~mask);
}

// Clips at the right and bottom edges: x0 = 6 with w = 5 in an image 8 wide paints columns 6 and
// 7.
void fillRect(tool::BilevelImage &image, uint32_t x0, uint32_t y0, uint32_t w, uint32_t h, bool black) {
    for (uint32_t y = y0; y < y0 + h && y < image.height; ++y)
        for (uint32_t x = x0; x < x0 + w && x < image.width; ++x)
            setPixel(image, x, y, black);
}

// Uniform in 0 to n - 1. Zero needs its own answer, because n - 1 would wrap to the largest
// uint32_t.
uint32_t below(std::mt19937 &random, uint32_t n) {
    return n == 0 ? 0 : std::uniform_int_distribution<uint32_t>(0, n - 1)(random);
}

} // namespace

const char *patternName(Pattern pattern) {
    switch (pattern) {
    case Pattern::textLike: return "textLike";
    case Pattern::noise: return "noise";
    case Pattern::allWhite: return "allWhite";
    case Pattern::allBlack: return "allBlack";
    case Pattern::alternating: return "alternating";
    case Pattern::sparseLongRuns: return "sparseLongRuns";
    case Pattern::repeatedRows: return "repeatedRows";
    }
    return "?";
}

tool::BilevelImage makeImage(Pattern pattern, uint32_t width, uint32_t height, std::mt19937 &random) {
    tool::BilevelImage image = tool::BilevelImage::blank(width, height);
    // Returns before any draw, and below can then count on a width and height of at least 1.
    if (width == 0 || height == 0)
        return image;
    switch (pattern) {
    case Pattern::textLike: {
        // Rectangles of all sizes, then short strokes like glyph parts.
        const uint32_t rectangles = 1 + below(random, 12);
        for (uint32_t i = 0; i < rectangles; ++i)
            fillRect(image, below(random, width), below(random, height), 1 + below(random, width / 2 + 1),
                     1 + below(random, height / 2 + 1), below(random, 4) != 0);
        // One stroke per 400 pixels and one more: 200 x 100 gives 51, and even a tiny image gets
        // one.
        const uint32_t strokes = (width * height) / 400 + 1;
        for (uint32_t i = 0; i < strokes; ++i) {
            const bool vertical = below(random, 2) == 0;
            fillRect(image, below(random, width), below(random, height), vertical ? 1 + below(random, 3) : 2 + below(random, 12),
                     vertical ? 2 + below(random, 12) : 1 + below(random, 3), below(random, 5) != 0);
        }
        break;
    }
    case Pattern::noise: {
        // Stays within 1 to 99, so neither colour is ruled out.
        const uint32_t density = 1 + below(random, 99); // percent black
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x)
                setPixel(image, x, y, below(random, 100) < density);
        break;
    }
    case Pattern::allWhite:
        break;
    case Pattern::allBlack:
        fillRect(image, 0, 0, width, height, true);
        break;
    // Only odd multiples of 3 differ from the other rows: row 3 starts black, rows 0, 1, 2 and 6
    // start white.
    case Pattern::alternating:
        // Columns, checkerboard and single-pixel stripes: every element moves.
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x)
                setPixel(image, x, y, ((x + (y % 3 == 0 ? y : 0)) & 1) != 0);
        break;
    case Pattern::sparseLongRuns:
        // A few black dots: runs far longer than 4095 in wide rows.
        for (uint32_t i = 0; i < 1 + below(random, 6); ++i)
            setPixel(image, below(random, width), below(random, height), true);
        break;
    case Pattern::repeatedRows: {
        // Blocks of identical rows, shifted by a pixel or two now and then.
        std::vector<uint8_t> row(image.rowBytes());
        for (uint32_t y = 0; y < height; ++y) {
            // Row 0 is always filled, as 0 leaves no remainder. The divisor is drawn again for
            // each row: row 7 gets new bytes only if 1 or 7 comes up, otherwise it repeats row 6.
            if (y % (1 + below(random, 40)) == 0)
                for (uint8_t &byte : row)
                    byte = below(random, 3) == 0 ? static_cast<uint8_t>(random()) : 0;
            for (size_t i = 0; i < row.size(); ++i)
                image.row(y)[i] = row[i];
        }
        break;
    }
    }
    // Random row bytes can set bits beyond the width: at width 10 the second byte has six of them.
    image.clearPadding();
    return image;
}

} // namespace zorb::test
