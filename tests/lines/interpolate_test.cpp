// The interpolated first row of a flagged pair: where the rows around it
// agree it takes their value; where they differ it is 1 unless the
// transition rule clears it. Checked on worked rows and against a plain
// pixel-by-pixel version of the rule that follows its steps in order.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "line_text.h"
#include "lines/interpolate.h"
#include "reference_interpolation.h"

namespace zorb {
namespace {

using testing::normalised;
using testing::pixelOf;
using testing::referenceInterpolation;
using testing::setPixel;
using testing::textOf;

// A mix of 0 and 1 bits, so that a stray write of 0x00 or 0xFF shows up in a byte that should have
// stayed as it was.
constexpr uint8_t UNTOUCHED = 0x5A;

// Line buffers of bytesPerLine + 1 bytes; interpolateLine writes only the
// first bytesPerLine bytes of the output and reads the inputs only.
struct Lines {
    uint32_t width;
    // At least (width + 7) / 8. Some tests pass one more, which gives the row a whole byte past
    // its width that interpolateLine must fill with 1-bits.
    uint32_t bytesPerLine;
    std::unique_ptr<uint8_t[]> ref, cur, out;

    // new leaves the bytes uninitialised, so the loop sets all of them, including the one after
    // the row. With bpl 0 that single byte is still there to be checked.
    Lines(uint32_t w, uint32_t bpl)
        : width(w), bytesPerLine(bpl), ref(new uint8_t[bpl + 1]), cur(new uint8_t[bpl + 1]),
          out(new uint8_t[bpl + 1]) {
        for (uint32_t i = 0; i <= bpl; ++i) {
            ref[i] = cur[i] = 0xFF;
            out[i] = UNTOUCHED;
        }
    }

    // Interpolates and checks what must hold of every call; returns the
    // output row's bytes as text.
    std::string interpolate() {
        // The copies include the byte after the row, so a write there is caught for the inputs as
        // well as for the output.
        const std::vector<uint8_t> refBefore(ref.get(), ref.get() + bytesPerLine + 1);
        const std::vector<uint8_t> curBefore(cur.get(), cur.get() + bytesPerLine + 1);
        interpolateLine(ref.get(), cur.get(), out.get(), width, bytesPerLine);
        EXPECT_EQ(std::vector<uint8_t>(ref.get(), ref.get() + bytesPerLine + 1), refBefore);
        EXPECT_EQ(std::vector<uint8_t>(cur.get(), cur.get() + bytesPerLine + 1), curBefore);
        EXPECT_EQ(out[bytesPerLine], UNTOUCHED) << "the byte after the row is not written";
        // These pixels must be 1 whatever the inputs hold there. For width 13 and 2 bytes, that is
        // pixels 13, 14 and 15.
        for (uint32_t p = width; p < 8 * bytesPerLine; ++p)
            EXPECT_EQ(pixelOf(out.get(), p), 1) << "pixel " << p << " past the width";
        return textOf(out.get(), 8 * bytesPerLine);
    }
};

struct TextCase {
    uint32_t width;
    std::string ref, cur, expected; // pixels within the width
};

// Runs one worked row through Lines, so the checks in interpolate apply here too. The cut to the
// expected length drops the pixels past the width, which the expected text does not give.
std::string interpolateText(const TextCase &c) {
    Lines lines(c.width, (c.width + 7) / 8);
    // Bits past the width are 0 in the inputs: they must not count.
    for (uint32_t i = 0; i < lines.bytesPerLine; ++i)
        lines.ref[i] = lines.cur[i] = 0x00;
    testing::writeText(lines.ref.get(), c.ref);
    testing::writeText(lines.cur.get(), c.cur);
    return lines.interpolate().substr(0, normalised(c.expected).size());
}

// Where the rows differ, only pixels close to an edge are cleared. In the second case they differ
// on pixels 6 to 9, and 8 and 9 are cleared; in the 64-pixel case they differ on 20 to 29, and
// again only the last two, 28 and 29, are cleared.
TEST(InterpolateLine, WorkedRows) {
    const TextCase cases[] = {
        {16, "0000 0000 0000 0000", "1111 1111 0000 0000", "1111 1100 0000 0000"},
        {16, "1111 1100 0000 0000", "1111 1111 1100 0000", "1111 1111 0000 0000"},
        {16, "0000 0111 1110 0000", "0000 0001 1000 0000", "0000 0011 1100 0000"},
        {16, "0001 1111 1111 1000", "0000 0000 0000 0000", "0000 0111 1110 0000"},
        {16, "1110 0000 0000 0111", "1111 1100 0011 1111", "1111 1000 0001 1111"},
        {16, "1111 0000 0000 1111", "1111 1110 0000 1111", "1111 1100 0000 1111"},
        {16, "1100 1100 1100 1100", "0011 0011 0011 0011", "1111 1111 1111 1111"},
        {16, "1110 0011 1000 1110", "1111 1111 1111 1111", "1111 1111 1111 1111"},
        {64, std::string(20, '1') + std::string(44, '0'), std::string(30, '1') + std::string(34, '0'),
         std::string(28, '1') + std::string(36, '0')},
        {15, "0000 0001 0000 000", "0000 0000 0000 000", "0000 0000 0000 000"},
        {16, "0000 0000 0000 0000", "0000 0000 0000 0000", "0000 0000 0000 0000"},
        // Width 7 has one interior pixel, where the rule clears; width 6 has none.
        {7, "0000 000", "0001 000", "0000 000"},
        {6, "0000 00", "0001 00", "0001 00"},
    };
    for (const TextCase &c : cases) {
        // Both orders of the two rows: the rule is symmetric in them.
        EXPECT_EQ(interpolateText(c), normalised(c.expected)) << "R " << c.ref << ", D " << c.cur;
        EXPECT_EQ(interpolateText({c.width, c.cur, c.ref, c.expected}), normalised(c.expected))
            << "R " << c.cur << ", D " << c.ref;
    }
}

// Fills the first pixels of a line with runs of alternating colour, each 1 to maxRun long, the
// last one cut at the end. maxRun must be at least 1, since the distribution needs a non-empty
// range.
void fillRandom(uint8_t *line, uint32_t pixels, std::mt19937 &random, uint32_t maxRun) {
    std::uniform_int_distribution<uint32_t> length(1, maxRun);
    int colour = static_cast<int>(random() & 1);
    uint32_t p = 0;
    while (p < pixels) {
        for (uint32_t n = length(random); n > 0 && p < pixels; --n)
            setPixel(line, p++, colour);
        colour ^= 1;
    }
}

// Two properties that need no knowledge of the transition rule: equal rows come out unchanged, and
// if either row is all 1 the result is all 1, so no pixel may be cleared there.
TEST(InterpolateLine, AgreeingRowsAndRowsOfOnesDecideEveryPixel) {
    // The fixed seed makes a failing trial come back on the next run with the same library.
    std::mt19937 random(3);
    for (uint32_t width = 0; width <= 40; ++width) {
        const uint32_t bpl = (width + 7) / 8;
        for (int trial = 0; trial < 20; ++trial) {
            Lines same(width, bpl);
            // Fills past the width and through the byte after the row, so a result that depended
            // on those bits would fail.
            fillRandom(same.ref.get(), 8 * (bpl + 1), random, 5);
            for (uint32_t i = 0; i <= bpl; ++i)
                same.cur[i] = same.ref[i];
            const std::string text = same.interpolate();
            for (uint32_t p = 0; p < width; ++p)
                ASSERT_EQ(pixelOf(same.out.get(), p), pixelOf(same.ref.get(), p))
                    << "R = D, width " << width << ", pixel " << p << ": " << text;

            for (bool onesAbove : {true, false}) {
                Lines ones(width, bpl);
                // Only the other row is filled; the one that should be all 1 keeps the 0xFF bytes
                // from the constructor. The conditional picks a reference to the pointer, so
                // ownership stays in Lines.
                fillRandom((onesAbove ? ones.cur : ones.ref).get(), 8 * (bpl + 1), random, 5);
                const std::string result = ones.interpolate();
                for (uint32_t p = 0; p < width; ++p)
                    ASSERT_EQ(pixelOf(ones.out.get(), p), 1)
                        << (onesAbove ? "R" : "D") << " all 1, width " << width << ": " << result;
            }
        }
    }
}

// Up to width 6 there is no interior pixel for the rule to clear, so each pixel is simply R or D.
// Each width runs with the smallest row size and with a spare byte; width 0 thus runs with 0 and 1
// bytes.
TEST(InterpolateLine, NarrowRowsHoldROrD) {
    std::mt19937 random(4);
    for (uint32_t width = 0; width <= 6; ++width)
        for (uint32_t bpl : {(width + 7) / 8, (width + 7) / 8 + 1}) {
            for (int trial = 0; trial < 64; ++trial) {
                Lines lines(width, bpl);
                for (uint32_t i = 0; i <= bpl; ++i) {
                    lines.ref[i] = static_cast<uint8_t>(random());
                    lines.cur[i] = static_cast<uint8_t>(random());
                }
                (void)lines.interpolate();
                for (uint32_t p = 0; p < width; ++p)
                    ASSERT_EQ(pixelOf(lines.out.get(), p),
                              pixelOf(lines.ref.get(), p) | pixelOf(lines.cur.get(), p))
                        << "width " << width << ", pixel " << p;
            }
        }
}

// Pairs of rows that differ in the ways the rule cares about.
void fillPair(Lines &lines, std::mt19937 &random) {
    // Includes the byte after the row, so the inputs hold arbitrary bits there and past the width.
    const uint32_t pixels = 8 * (lines.bytesPerLine + 1);
    const uint32_t maxRun = 1 + random() % 12;
    fillRandom(lines.ref.get(), pixels, random, maxRun);
    switch (random() % 4) {
    case 0: // unrelated rows
        fillRandom(lines.cur.get(), pixels, random, 1 + random() % 12);
        break;
    case 1: // a few pixels flipped
        for (uint32_t i = 0; i <= lines.bytesPerLine; ++i)
            lines.cur[i] = lines.ref[i];
        // At most five flips. They may hit the same pixel twice or fall past the width, so the
        // rows can still agree in every pixel that counts.
        for (uint32_t n = random() % 6; n > 0; --n) {
            const uint32_t p = random() % pixels;
            setPixel(lines.cur.get(), p, 1 - pixelOf(lines.cur.get(), p));
        }
        break;
    case 2: { // edges moved by a pixel or two
        const uint32_t shift = 1 + random() % 2;
        // Moves the pattern to the right: with shift 2, an edge at pixel 8 of ref lies at 10 in
        // cur. The first shift pixels repeat pixel 0, which also keeps p - shift from wrapping
        // below zero.
        for (uint32_t p = 0; p < pixels; ++p)
            setPixel(lines.cur.get(), p, pixelOf(lines.ref.get(), p >= shift ? p - shift : 0));
        break;
    }
    // Only cur gets the scattered bits, about one pixel in five; ref keeps its runs.
    default: // mostly 0 with scattered 1-bits
        for (uint32_t p = 0; p < pixels; ++p)
            setPixel(lines.cur.get(), p, random() % 5 == 0);
        break;
    }
    // The cases above derive cur from ref or treat the two differently, so half of the pairs are
    // exchanged to try each pattern in both roles. Both buffers have the same size, so swapping
    // the pointers is enough.
    if (random() & 1)
        std::swap(lines.ref, lines.cur);
}

TEST(InterpolateLine, MatchesThePixelByPixelRuleOnRandomRows) {
    std::mt19937 random(21);
    // Every width up to 80 covers each position of the row's end within a byte; the four larger
    // ones add long rows, on a byte boundary and next to one.
    std::vector<uint32_t> widths;
    for (uint32_t w = 0; w <= 80; ++w)
        widths.push_back(w);
    for (uint32_t w : {127u, 128u, 257u, 1000u})
        widths.push_back(w);
    for (uint32_t width : widths) {
        for (int trial = 0; trial < 150; ++trial) {
            // Every fifth trial has a spare byte: width 9 takes 2 bytes, but 3 in trials 0, 5, 10
            // and so on.
            const uint32_t bpl = (width + 7) / 8 + (trial % 5 == 0 ? 1 : 0);
            Lines lines(width, bpl);
            fillPair(lines, random);
            // The reference version gets only the pixels within the width, so it cannot be swayed
            // by the random bits that fillPair leaves after them.
            const std::vector<int> expected = referenceInterpolation(
                testing::pixelsOf(lines.ref.get(), width), testing::pixelsOf(lines.cur.get(), width));
            const std::string text = lines.interpolate();
            ASSERT_EQ(testing::pixelsOf(lines.out.get(), width), expected)
                << "width " << width << "\nR " << textOf(lines.ref.get(), width) << "\nD "
                << textOf(lines.cur.get(), width) << "\nI " << text;
        }
    }
}

} // namespace
} // namespace zorb
