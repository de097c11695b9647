// Run measurement and painting a byte at a time, against the plain
// pixel-by-pixel definitions, on buffers exactly as long as a line buffer
// (the row's bytes and one more) so that any access past them shows.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "line_text.h"
#include "lines/row_scan.h"

namespace zorb {
namespace {

using testing::pixelOf;
using testing::setPixel;

uint32_t plainRunAt(const uint8_t *line, uint32_t width, uint32_t p) {
    if (p >= width)
        return 0;
    const int colour = pixelOf(line, p);
    uint32_t n = 0;
    while (p + n < width && pixelOf(line, p + n) == colour)
        ++n;
    return n;
}

// Rows of runs with lengths drawn up to maxRun, so that long runs across
// byte boundaries occur as often as short ones.
void fillWithRuns(uint8_t *line, size_t pixels, uint32_t maxRun, std::mt19937 &random) {
    std::uniform_int_distribution<uint32_t> length(1, maxRun);
    int colour = static_cast<int>(random() & 1);
    size_t p = 0;
    while (p < pixels) {
        for (uint32_t n = length(random); n > 0 && p < pixels; --n)
            setPixel(line, p++, colour);
        colour ^= 1;
    }
}

TEST(RowScan, RunAtMatchesThePlainDefinitionAtEveryOffset) {
    std::mt19937 random(5);
    std::vector<uint32_t> widths;
    for (uint32_t w = 0; w <= 70; ++w)
        widths.push_back(w);
    for (uint32_t w : {95u, 96u, 127u, 200u, 1000u, 1003u})
        widths.push_back(w);
    for (uint32_t width : widths) {
        const size_t bytes = (width + 7) / 8 + 1;
        for (uint32_t maxRun : {1u, 3u, 9u, 20u, 2000u}) {
            // Exactly the buffer's size, so that a read past it is caught.
            auto line = std::make_unique<uint8_t[]>(bytes);
            fillWithRuns(line.get(), bytes * 8, maxRun, random);
            for (uint32_t p = 0; p <= width + 9; ++p)
                ASSERT_EQ(runAt(line.get(), width, p), plainRunAt(line.get(), width, p))
                    << "width " << width << ", p " << p << ", row "
                    << testing::textOf(line.get(), bytes * 8);
        }
    }
}

TEST(RowScan, RunAtIgnoresEverythingPastTheWidth) {
    // All 1-bits up to the width, then more 1-bits: the run stops at the width.
    uint8_t ones[3] = {0xFF, 0xFF, 0xFF};
    uint8_t zeros[3] = {0x00, 0x00, 0x00};
    for (uint32_t width = 1; width <= 16; ++width)
        for (uint32_t p = 0; p < width; ++p) {
            ASSERT_EQ(runAt(ones, width, p), width - p) << width << " " << p;
            ASSERT_EQ(runAt(zeros, width, p), width - p) << width << " " << p;
        }
}

TEST(RowScan, ClearPixelsClearsExactlyTheRunAndStaysInsideTheBuffer) {
    std::mt19937 random(9);
    for (uint32_t bytesPerLine : {0u, 1u, 2u, 3u, 7u, 16u}) {
        const size_t bytes = bytesPerLine + 1;
        const uint64_t bufferPixels = 8 * uint64_t{bytesPerLine + 1};
        for (int trial = 0; trial < 400; ++trial) {
            auto line = std::make_unique<uint8_t[]>(bytes);
            for (size_t i = 0; i < bytes; ++i)
                line[i] = static_cast<uint8_t>(random());
            std::vector<uint8_t> before(line.get(), line.get() + bytes);
            const uint64_t p = random() % (bufferPixels + 10);
            const uint64_t n = trial % 7 == 0 ? 0 : random() % (bufferPixels + 20);
            clearPixels(line.get(), bufferPixels, p, n);
            for (uint64_t q = 0; q < bufferPixels; ++q) {
                const int expected = q >= p && q < p + n ? 0 : pixelOf(before.data(), q);
                ASSERT_EQ(pixelOf(line.get(), q), expected)
                    << "bytesPerLine " << bytesPerLine << ", clearPixels(" << p << ", " << n << "), pixel " << q;
            }
        }
    }
}

TEST(RowScan, ClearPixelsOfHugeRunsIsBoundedByTheBuffer) {
    auto line = std::make_unique<uint8_t[]>(3);
    line[0] = line[1] = line[2] = 0xFF;
    clearPixels(line.get(), 24, 5, uint64_t{0xFFFFFFFF});
    EXPECT_EQ(line[0], 0xF8);
    EXPECT_EQ(line[1], 0x00);
    EXPECT_EQ(line[2], 0x00);
    clearPixels(line.get(), 24, uint64_t{0xFFFFFFF0}, 100); // starts past the buffer
    EXPECT_EQ(line[0], 0xF8);
}

// The end of a decoded row: what lies from a0 (at the width or past it, up
// to past the buffer) to the end of the row's bytes becomes 0, the rest stays.
TEST(RowScan, ClearPixelsFromClearsTheRestOfTheRowOnly) {
    for (uint32_t bytes : {1u, 3u, 4u, 9u}) {
        for (uint64_t p = 0; p <= 8 * uint64_t{bytes} + 9; ++p) {
            std::vector<uint8_t> line(bytes + 1, 0xFF);
            clearPixelsFrom(line.data(), bytes, p);
            for (uint64_t q = 0; q < 8 * uint64_t{bytes + 1}; ++q)
                ASSERT_EQ(pixelOf(line.data(), q), q >= p && q < 8 * uint64_t{bytes} ? 0 : 1)
                    << "bytes " << bytes << " p " << p << " pixel " << q;
        }
    }
}

} // namespace
} // namespace zorb
