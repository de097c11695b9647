// runAt, findB1, clearPixels and copyPixelsOverOnes scan and write 64
// pixels at a time; these tests
// hold them to the pixel-by-pixel definitions on random rows of many
// widths, in buffers of exactly the row's bytes so that a read or write
// past them shows under AddressSanitizer.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "lines/row_scan.h"

namespace zorb {
namespace {

uint32_t plainRunAt(const std::vector<uint8_t> &line, uint32_t width, uint32_t p) {
    if (p >= width)
        return 0;
    const int32_t colour = pixelAt(line.data(), p);
    uint32_t n = 0;
    while (p + n < width && pixelAt(line.data(), p + n) == colour)
        ++n;
    return n;
}

// The two-step rule: past the run at a0, and past one more run when the
// pixel there has the current colour.
uint32_t plainFindB1(const std::vector<uint8_t> &line, uint32_t width, uint32_t a0, int32_t colour) {
    const uint32_t q = a0 + plainRunAt(line, width, a0);
    if (q >= width)
        return width;
    if (pixelAt(line.data(), q) != colour)
        return q;
    return q + plainRunAt(line, width, q);
}

// Rows with long runs, short runs and single pixels, so that runs end
// inside words, at word edges and at the row's end.
std::vector<uint8_t> randomRow(std::mt19937 &random, uint32_t width) {
    std::vector<uint8_t> line((width + 7) / 8, 0);
    const uint32_t meanRun = 1 + random() % 80;
    int32_t colour = random() % 2;
    uint32_t p = 0;
    while (p < 8 * line.size()) {
        uint32_t run = 1 + random() % (2 * meanRun);
        for (; run > 0 && p < 8 * line.size(); --run, ++p)
            if (colour)
                line[p >> 3] |= pixelMask[p & 7];
        colour ^= 1;
    }
    return line;
}

TEST(RowScanWide, RunAtAndFindB1MatchTheirDefinitionsOnRandomRows) {
    std::mt19937 random(7);
    for (uint32_t width : {1u, 2u, 7u, 8u, 9u, 63u, 64u, 65u, 71u, 127u, 128u, 129u, 200u, 1728u}) {
        for (int trial = 0; trial < 20; ++trial) {
            const std::vector<uint8_t> line = randomRow(random, width);
            for (uint32_t p = 0; p < width + 3; ++p)
                ASSERT_EQ(runAt(line.data(), width, p), plainRunAt(line, width, p))
                    << "width " << width << " p " << p;
            for (uint32_t a0 = 0; a0 < width; ++a0)
                for (int32_t colour : {0, 1})
                    ASSERT_EQ(findB1(line.data(), width, a0, colour), plainFindB1(line, width, a0, colour))
                        << "width " << width << " a0 " << a0 << " colour " << colour;
        }
    }
}

// A chain of V0 modes applied one by one, as the row loop applies them
// without the shortcut, on a row of 1-bits: land on b1, clear colour-0
// spans, flip, find b1.
uint32_t plainV0Chain(const std::vector<uint8_t> &ref, uint32_t width, uint32_t a0, int32_t colour,
                      uint32_t count, std::vector<uint8_t> &cur, uint32_t &taken) {
    taken = 0;
    while (taken < count) {
        const uint32_t b1 = findB1(ref.data(), width, a0, colour);
        ++taken;
        if (colour == 0)
            for (uint32_t p = a0; p < b1; ++p)
                cur[p >> 3] &= static_cast<uint8_t>(~pixelMask[p & 7]);
        a0 = b1;
        colour ^= 1;
        if (a0 >= width)
            break;
    }
    return a0;
}

TEST(RowScanWide, V0ChainsCopyTheReferenceUpToWhereTheLastV0Lands) {
    std::mt19937 random(13);
    for (uint32_t width : {3u, 8u, 63u, 64u, 65u, 130u, 1728u}) {
        for (int trial = 0; trial < 30; ++trial) {
            std::vector<uint8_t> ref = randomRow(random, width);
            if (random() % 2) // overshoot bits past the width, as a VR mode leaves them
                ref.back() |= static_cast<uint8_t>(0xFF >> (width % 8 == 0 ? 8 : width % 8));
            // Every changing element a0 of ref, entered with the colour of its pixel.
            for (uint32_t a0 = 1; a0 < width; ++a0) {
                if (pixelAt(ref.data(), a0) == pixelAt(ref.data(), a0 - 1))
                    continue;
                const int32_t colour = pixelAt(ref.data(), a0);
                for (uint32_t count : {1u, 2u, 3u, 7u, 1000u}) {
                    std::vector<uint8_t> expected(ref.size(), 0xFF), copied(ref.size(), 0xFF);
                    uint32_t plainTaken = 0, taken = 0;
                    const uint32_t plainEnd = plainV0Chain(ref, width, a0, colour, count, expected, plainTaken);
                    const uint32_t end = followChanges(ref.data(), width, a0, count, taken);
                    copyPixelsOverOnes(copied.data(), ref.data(), 8 * uint64_t{ref.size()}, a0, end);
                    ASSERT_EQ(end, plainEnd) << "width " << width << " a0 " << a0 << " count " << count;
                    ASSERT_EQ(taken, plainTaken);
                    ASSERT_EQ(copied, expected);
                }
            }
        }
    }
}

TEST(RowScanWide, UniformRowsRunToTheEndWhateverTheBitsPastTheWidth) {
    // The bits past the width in the last byte take the other colour, which
    // must not end a run early or count as a changing element.
    for (uint32_t width : {5u, 64u, 100u, 1727u}) {
        for (uint8_t fill : {uint8_t{0x00}, uint8_t{0xFF}}) {
            std::vector<uint8_t> line((width + 7) / 8, fill);
            if (width % 8 != 0)
                line.back() = static_cast<uint8_t>(fill ^ (0xFF >> (width % 8)));
            EXPECT_EQ(runAt(line.data(), width, 0), width);
            EXPECT_EQ(runAt(line.data(), width, width - 1), 1u);
            EXPECT_EQ(findB1(line.data(), width, 0, fill ? 1 : 0), width);
        }
    }
}

TEST(RowScanWide, ClearPixelsClearsExactlyTheRunWithinTheBuffer) {
    std::mt19937 random(11);
    for (uint32_t bytes : {1u, 2u, 8u, 9u, 17u, 64u}) {
        const uint64_t bufferPixels = 8ull * bytes;
        for (int trial = 0; trial < 400; ++trial) {
            std::vector<uint8_t> line(bytes);
            for (uint8_t &byte : line)
                byte = static_cast<uint8_t>(random() | random()); // mostly 1-bits
            std::vector<uint8_t> expected = line;
            const uint64_t p = random() % (bufferPixels + 4);
            const uint64_t n = trial % 4 == 0 ? random() % (bufferPixels + 8) : random() % 70;
            for (uint64_t i = p; i < p + n && i < bufferPixels; ++i)
                expected[i >> 3] &= static_cast<uint8_t>(~pixelMask[i & 7]);
            clearPixels(line.data(), bufferPixels, p, n);
            ASSERT_EQ(line, expected) << "buffer " << bytes << " p " << p << " n " << n;
        }
    }
}

// Every span of buffers around the one- and two-word paths' sizes, so that
// each path meets spans that fit it and spans one pixel too long, at every
// offset and up to the buffer's end. The span is all 1-bits beforehand, as
// in a decoded row; the pixels around it are random.
TEST(RowScanWide, CopyPixelsOverOnesCopiesExactlyTheSpan) {
    std::mt19937 random(14);
    for (uint32_t bytes : {1u, 8u, 9u, 16u, 17u, 24u}) {
        const uint32_t bufferPixels = 8 * bytes;
        std::vector<uint8_t> source(bytes), around(bytes);
        for (uint32_t i = 0; i < bytes; ++i) {
            source[i] = static_cast<uint8_t>(random());
            around[i] = static_cast<uint8_t>(random());
        }
        for (uint32_t from = 0; from < bufferPixels; ++from) {
            for (uint32_t to = from; to <= bufferPixels; ++to) {
                std::vector<uint8_t> into = around;
                for (uint32_t p = from; p < to; ++p)
                    into[p >> 3] |= pixelMask[p & 7];
                std::vector<uint8_t> expected = into;
                for (uint32_t p = from; p < to; ++p)
                    expected[p >> 3] &= static_cast<uint8_t>(source[p >> 3] | ~pixelMask[p & 7]);
                copyPixelsOverOnes(into.data(), source.data(), bufferPixels, from, to);
                ASSERT_EQ(into, expected) << "buffer " << bytes << " from " << from << " to " << to;
            }
        }
    }
}

} // namespace
} // namespace zorb
