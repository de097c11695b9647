// Encoder output decoded by the real module gives back the input image.
#include <random>

#include <gtest/gtest.h>

#include "lines/interpolate.h"
#include "module_round_trip.h"
#include "test_images.h"

namespace zorb::test {
namespace {

// The random test picks from this by i % 7, so a new pattern also needs a new modulus there.
const Pattern allPatterns[] = {Pattern::textLike,    Pattern::noise,          Pattern::allWhite,
                               Pattern::allBlack,    Pattern::alternating,    Pattern::sparseLongRuns,
                               Pattern::repeatedRows};

const char *interpolationName(Interpolation interpolation) {
    switch (interpolation) {
    case Interpolation::off: return "off";
    case Interpolation::lossless: return "lossless";
    case Interpolation::lossy: return "lossy";
    }
    return "?";
}

// What a lossy file decodes to: the first row of every full pair is the
// interpolation of the coded rows around it, in the file's bit polarity.
BilevelImage expectedLossy(const BilevelImage &image, bool oneIsBlack) {
    // Starting from a copy leaves the second row of each pair, and an unpaired last row, as they
    // were in the input.
    BilevelImage expected = image;
    const size_t rowBytes = image.rowBytes();
    // The image has 1 = black. When the file uses 0 for black, every byte is inverted on the way
    // into the interpolation and again on the way out.
    const uint8_t flip = oneIsBlack ? 0x00 : 0xFF;
    // The first pair has no coded row above it, so a row of all ones stands in as its reference.
    std::vector<uint8_t> ref(rowBytes + 1, 0xFF), cur(rowBytes + 1, 0xFF), interp(rowBytes + 1, 0xFF);
    // Only full pairs are touched: with height 5 rows 0 and 2 are replaced, and row 4 stays as it
    // is.
    for (uint32_t y = 0; y + 1 < image.height; y += 2) {
        for (size_t i = 0; i < rowBytes; ++i)
            cur[i] = static_cast<uint8_t>(image.row(y + 1)[i] ^ flip);
        interpolateLine(ref.data(), cur.data(), interp.data(), image.width, static_cast<uint32_t>(rowBytes));
        for (size_t i = 0; i < rowBytes; ++i)
            expected.row(y)[i] = static_cast<uint8_t>(interp[i] ^ flip);
        // The coded row just used becomes the reference of the next pair. The old reference buffer
        // is reused as cur and overwritten there.
        ref.swap(cur);
    }
    // Inverting whole bytes can set bits beyond the width, and expectSameImage compares whole
    // bytes.
    expected.clearPadding();
    return expected;
}

// A failed ASSERT leaves only this function, so the caller goes on unless it checks
// HasFatalFailure itself.
void expectSameImage(const BilevelImage &expected, const BilevelImage &actual, const std::string &what) {
    ASSERT_EQ(expected.width, actual.width) << what;
    ASSERT_EQ(expected.height, actual.height) << what;
    for (uint32_t y = 0; y < expected.height; ++y) {
        ASSERT_TRUE(std::equal(expected.row(y), expected.row(y) + expected.rowBytes(), actual.row(y)))
            << what << ": row " << y << " differs";
    }
}

struct RoundTripCase {
    Pattern pattern;
    uint32_t width, height;
    EncodeOptions options;
};

std::string describe(const RoundTripCase &c) {
    return std::string(patternName(c.pattern)) + " " + std::to_string(c.width) + "x" + std::to_string(c.height) +
           " pairMode " + std::to_string(c.options.pairModeOrDefault()) + " blackBit " + std::to_string(c.options.blackBit) +
           " escape " + std::to_string(c.options.level2EscapeBits) + " interpolation " +
           interpolationName(c.options.interpolation);
}

void checkRoundTrip(const RoundTripCase &c, std::mt19937 &random) {
    const BilevelImage image = makeImage(c.pattern, c.width, c.height, random);
    const std::vector<uint8_t> file = encodeOrFail(image, c.options);
    // Guards the read of byte 21 below.
    ASSERT_GE(file.size(), 24u) << describe(c);
    const std::optional<BilevelImage> decoded = decodeWithModule(file);
    ASSERT_TRUE(decoded.has_value()) << describe(c);
    // The low four bits of byte 21 tell the polarity: anything but 0 means that 1 is black.
    const bool oneIsBlack = (file[21] & 0x0F) != 0;
    // A negative blackBit leaves the choice to the encoder, so there is nothing to compare with.
    if (c.options.blackBit >= 0) {
        EXPECT_EQ(oneIsBlack, c.options.blackBit == 1) << describe(c);
    }
    if (c.options.interpolation == Interpolation::lossy) {
        expectSameImage(expectedLossy(image, oneIsBlack), *decoded, describe(c));
    } else {
        expectSameImage(image, *decoded, describe(c));
    }
}

TEST(EncoderRoundTrip, RandomImagesOfEveryPatternAndOptionDecodeToTheirInput) {
    std::mt19937 random(20261222);
    const uint16_t pairModes[] = {0, 1, 2, 0x0100, 0xFFFF};
    const int escapeBits[] = {0, 3, 6};
    const uint32_t edgeWidths[] = {0, 1, 2, 3, 5, 6, 7, 8, 9, 15, 16, 17, 31, 33, 63, 64, 65};
    // Pattern, pair mode and black bit repeat together after 7 * 5 * 3 = 105 rounds, so 210 rounds
    // meet each combination twice, with other sizes and escapes.
    for (int i = 0; i < 210; ++i) {
        RoundTripCase c;
        c.pattern = allPatterns[i % 7];
        // The first 34 rounds use each of the 17 edge widths twice; later ones draw any width up
        // to 2000.
        c.width = i < 34 ? edgeWidths[i % 17] : std::uniform_int_distribution<uint32_t>(0, 2000)(random);
        // A zero-width image can have no rows (errors_test.cpp).
        const uint32_t maxHeight = c.width == 0 ? 0 : std::min<uint32_t>(600, 300000 / (c.width + 1) + 1);
        // The height limit bounds the work per image: width 2000 allows 300000 / 2001 + 1 = 150
        // rows, while width 1 is capped at 600.
        c.height = std::uniform_int_distribution<uint32_t>(0, maxHeight)(random);
        c.options.pairMode = pairModes[(i / 7) % 5];
        // Gives -1 for rounds 0 to 34, 0 for 35 to 69 and 1 for 70 to 104, then starts again.
        c.options.blackBit = (i / 35) % 3 - 1;
        c.options.level2EscapeBits = escapeBits[random() % 3];
        // Pair modes 0 and 1 have no flag bits, and the encoder refuses interpolation with them.
        c.options.interpolation =
            c.options.pairMode > 1 ? static_cast<Interpolation>(random() % 3) : Interpolation::off;
        SCOPED_TRACE(describe(c));
        checkRoundTrip(c, random);
        // checkRoundTrip cannot end this test by itself; without the check, one fault could be
        // reported again in every later round.
        if (HasFatalFailure())
            return;
    }
}

TEST(EncoderRoundTrip, SmallImagesOfEveryHeightParityAndInterpolation) {
    // Heights 0 to 5 cover empty images, final half pairs and flagged first pairs.
    std::mt19937 random(7);
    for (uint32_t height = 0; height <= 5; ++height) {
        for (Interpolation interpolation : {Interpolation::off, Interpolation::lossless, Interpolation::lossy}) {
            for (Pattern pattern : {Pattern::textLike, Pattern::noise, Pattern::allBlack}) {
                // Width 13 leaves three padding bits in the second byte of each row, so stray
                // padding shows up as a difference.
                RoundTripCase c{pattern, 13, height, {}};
                c.options.interpolation = interpolation;
                SCOPED_TRACE(describe(c));
                checkRoundTrip(c, random);
            }
        }
    }
}

TEST(EncoderRoundTrip, RunsLongerThan4095UseSixBitEscapes) {
    std::mt19937 random(4096);
    // 0 lets the encoder choose and 6 asks outright; both must end in 6-bit escapes.
    for (int escape : {0, 6}) {
        for (uint16_t pairMode : {0, 2}) {
            // A width of 30000 allows runs above 4095 but stays below 32767, the longest run the
            // 6-bit escapes can hold.
            RoundTripCase c{Pattern::sparseLongRuns, 30000, 9, {}};
            c.options.level2EscapeBits = escape;
            c.options.pairMode = pairMode;
            const BilevelImage image = makeImage(c.pattern, c.width, c.height, random);
            const std::vector<uint8_t> file = encodeOrFail(image, c.options);
            ASSERT_GE(file.size(), 24u);
            // The top two bits of byte 21 give the escape width: 0x40 for 6 bits, 0 for 3 bits.
            EXPECT_EQ(file[21] & 0xC0, 0x40) << describe(c);
            const std::optional<BilevelImage> decoded = decodeWithModule(file);
            ASSERT_TRUE(decoded.has_value());
            expectSameImage(image, *decoded, describe(c));
        }
    }
}

TEST(EncoderRoundTrip, ShortRunsKeepThreeBitEscapesWhenAutomatic) {
    std::mt19937 random(3);
    // No run can be longer than the width of 1000, far below the 4095 that 3-bit escapes reach.
    const BilevelImage image = makeImage(Pattern::textLike, 1000, 50, random);
    const std::vector<uint8_t> file = encodeOrFail(image, EncodeOptions{});
    ASSERT_GE(file.size(), 24u);
    EXPECT_EQ(file[21] & 0xC0, 0);
}

TEST(EncoderRoundTrip, AutomaticPolarityMakesTheMajorityColourTheRowsStartColour) {
    // The first `black` pixels in raster order are black. The caller's rows
    // are wider than the image (stride) and their padding bits are set: only
    // pixels inside the width may count. Widths cover rows shorter than a
    // word, whole words, and words followed by single bytes and a part byte.
    struct Case {
        uint32_t width, height;
        // Half is rounded down for an odd number of pixels: 133 x 5 = 665 gives 332, so 0 means
        // 332 black pixels, a minority, and 1 means 333, a majority.
        int32_t blackMinusHalf; // black pixels - half of all pixels
    };
    const Case cases[] = {{5, 4, 1}, {5, 4, 0}, {64, 3, 1}, {64, 3, -1}, {90, 3, 1}, {90, 3, 0},
                          {133, 5, 1}, {133, 5, -1}, {133, 5, 0}};
    for (const Case &c : cases) {
        const uint64_t pixels = static_cast<uint64_t>(c.width) * c.height;
        // The negative offset wraps as an unsigned number and the sum wraps back: for 64 x 3
        // pixels and -1 the result is 96 - 1 = 95.
        const uint64_t black = pixels / 2 + static_cast<uint64_t>(static_cast<int64_t>(c.blackMinusHalf));
        const size_t rowBytes = (c.width + 7) / 8, stride = rowBytes + 9;
        // Everything starts set and only white pixels inside the width are cleared, so the padding
        // bits and the 9 extra bytes of each row stay 1 and would tip a count that included them.
        std::vector<uint8_t> rows(stride * c.height, 0xFF);
        for (uint32_t y = 0; y < c.height; ++y)
            for (uint32_t x = 0; x < c.width; ++x)
                if (static_cast<uint64_t>(y) * c.width + x >= black)
                    rows[y * stride + x / 8] &= static_cast<uint8_t>(~(0x80 >> (x % 8)));
        std::vector<uint8_t> file;
        std::string error;
        ASSERT_TRUE(encodeZorb({c.width, c.height, rows.data(), stride}, EncodeOptions{}, file, error)) << error;
        const bool oneIsBlack = (file[21] & 0x0F) != 0;
        // Rows start from colour 1, so black is coded as 1 only when it has more than half of the
        // pixels. A tie, such as 10 of 20, makes white the 1.
        EXPECT_EQ(oneIsBlack, 2 * black > pixels) << c.width << "x" << c.height << ", " << black << " black";
    }
}

TEST(EncoderRoundTrip, TallImagesRebuildTheModelsOnBothSides) {
    // Tens of thousands of modes and runs push the pair and run models past
    // their rebuild weight; a tree that drifts breaks every later row.
    std::mt19937 random(36864);
    for (Pattern pattern : {Pattern::noise, Pattern::repeatedRows}) {
        // 60000 rows stay below the height limit of 65535, and 48 columns keep the image small in
        // spite of its height.
        RoundTripCase c{pattern, 48, 60000, {}};
        SCOPED_TRACE(describe(c));
        checkRoundTrip(c, random);
    }
}

TEST(EncoderRoundTrip, LosslessInterpolationOfWidelySpacedBarsIsExact) {
    // A page of widely spaced horizontal bars: most pairs interpolate exactly.
    BilevelImage image = BilevelImage::blank(200, 400);
    // Bars start at rows 40, 90 and so on to 390 and are six rows tall. Both numbers are even, so
    // each row pair lies wholly inside a bar or wholly outside, and the last bar ends at row 395,
    // inside the image.
    for (uint32_t y = 40; y < 400; y += 50)
        for (uint32_t x = 20; x < 180; ++x)
            for (uint32_t k = 0; k < 6; ++k)
                image.row(y + k)[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
    EncodeOptions lossless;
    lossless.interpolation = Interpolation::lossless;
    const std::vector<uint8_t> file = encodeOrFail(image, lossless);
    const std::optional<BilevelImage> decoded = decodeWithModule(file);
    ASSERT_TRUE(decoded.has_value());
    expectSameImage(image, *decoded, "bars");
}

} // namespace
} // namespace zorb::test
