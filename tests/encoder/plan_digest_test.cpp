// The encoder's output, pinned: work on the planner's or the writer's speed
// must leave every byte as it was. Each case encodes a generated page (own
// generator, so that no library's random distributions enter) and compares
// the file's size and FNV-1a digest with the values the encoder gave when
// they were recorded. A change that alters the files on purpose (a better
// plan) records the new values with the measurements that justify it.
#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "encoder/encoder.h"

namespace zorb::test {
namespace {

// The order matters twice: the value is part of makePage's seed and the index into PAGE_NAMES.
// Moving an enumerator changes the generated pages, and with them the recorded digests.
enum class Page { text, dither, wideRuns, repeatedRows };

// A 64-bit xorshift generator. The state must not be zero, since shifts and xors would then give
// zero forever.
struct Xorshift {
    uint64_t state;
    uint32_t below(uint32_t n) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        // Skips the low 16 bits of the state and reduces the rest to 0 .. n - 1, so n must not be
        // 0. Each call advances the state, so one more or one fewer call changes everything drawn
        // after it.
        return static_cast<uint32_t>((state >> 16) % n);
    }
};

struct Bitmap {
    uint32_t width, height;
    size_t stride;
    std::vector<uint8_t> bits;
    // bits is sized from stride, which works because members are initialised in the order they are
    // declared. A width of 300 gives (300 + 7) / 8 = 38 bytes a row.
    Bitmap(uint32_t w, uint32_t h) : width(w), height(h), stride((w + 7) / 8), bits(stride * h, 0) {}
    // The leftmost pixel is the top bit of its byte: x = 10 sets 0x20 in byte 1. There is no range
    // check here; fill clips before it calls this.
    void set(uint32_t x, uint32_t y) { bits[y * stride + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8)); }
    void fill(uint32_t x0, uint32_t y0, uint32_t w, uint32_t h) {
        // Parts beyond the right or bottom edge are dropped, so callers may pass rectangles that
        // stick out.
        for (uint32_t y = y0; y < y0 + h && y < height; ++y)
            for (uint32_t x = x0; x < x0 + w && x < width; ++x)
                set(x, y);
    }
};

// Text-like strokes, a half-toned photo, dots far apart in wide rows (runs
// that need the 6-bit escapes), and rows that repeat (hand-backs, repeated
// rows, exact interpolations).
Bitmap makePage(Page page) {
    // Each page starts from its own seed, so its content does not depend on which tests ran before
    // it.
    Xorshift random{0x9E3779B97F4A7C15u + static_cast<uint64_t>(page)};
    switch (page) {
    case Page::text: {
        Bitmap image(640, 480);
        // A stroke starts at most 3 rows below line and is at most 13 rows tall, so it ends by
        // line + 15, which this bound keeps inside the image.
        for (uint32_t line = 20; line + 16 < image.height; line += 24)
            for (uint32_t x = 16; x + 12 < image.width; x += 3 + random.below(9))
                image.fill(x, line + random.below(4), 1 + random.below(3), 4 + random.below(10));
        return image;
    }
    case Page::dither: {
        Bitmap image(320, 200);
        // The chance of a black pixel grows along the diagonals from 0 at x + y = 0 to 255/256 at
        // x + y = 255, then drops back to 0, so the page holds every density from white to nearly
        // black.
        for (uint32_t y = 0; y < image.height; ++y)
            for (uint32_t x = 0; x < image.width; ++x)
                if (random.below(256) < (x + y) % 256)
                    image.set(x, y);
        return image;
    }
    case Page::wideRuns: {
        // Twelve dots, each one row high, leave at least half of the 24 rows entirely white.
        Bitmap image(9000, 24);
        for (int i = 0; i < 12; ++i)
            image.fill(random.below(image.width), random.below(image.height), 2 + random.below(5), 1);
        return image;
    }
    case Page::repeatedRows: {
        Bitmap image(300, 120);
        for (uint32_t y = 0; y < image.height;) {
            const uint32_t repeat = 1 + random.below(4);
            const uint32_t x = random.below(image.width - 40), w = 1 + random.below(40);
            image.fill(x, y, w, repeat);
            // The second bar is shifted by 97 and wraps before the right margin: x = 250 gives 347
            // % 280 = 67. It is at most 20 pixels wide, so it is never cut at the edge.
            image.fill((x + 97) % (image.width - 20), y, 1 + random.below(20), repeat);
            // repeat is at least 1, so the loop ends; a last group that passes the bottom is
            // clipped by fill.
            y += repeat;
        }
        return image;
    }
    }
    return Bitmap(0, 0);
}

enum class Options { defaults, noFlagsWhiteOne, flagsLosslessBlackOne, lossyWideEscapes };

EncodeOptions makeOptions(Options options) {
    // Whatever a case does not set keeps the encoder's default, so the digests pin those defaults
    // too.
    EncodeOptions result;
    switch (options) {
    case Options::defaults:
        break;
    case Options::noFlagsWhiteOne:
        result.pairMode = 0;
        result.blackBit = 0;
        break;
    case Options::flagsLosslessBlackOne:
        result.pairMode = 258;
        result.blackBit = 1;
        result.interpolation = Interpolation::lossless;
        break;
    case Options::lossyWideEscapes:
        result.interpolation = Interpolation::lossy;
        // Forces 6-bit escapes on pages only 320 and 300 pixels wide, whose runs would also fit
        // 3-bit ones.
        result.level2EscapeBits = 6;
        break;
    }
    return result;
}

uint64_t fnv1a(const std::vector<uint8_t> &bytes) {
    uint64_t hash = 0xCBF29CE484222325u;
    for (const uint8_t byte : bytes)
        hash = (hash ^ byte) * 0x100000001B3u;
    return hash;
}

// Both name tables are indexed by enumerator value and must follow the order of their enums. The
// entries become parts of test names, so they may hold only letters, digits and underscores.
const char *const PAGE_NAMES[] = {"text", "dither", "wideRuns", "repeatedRows"};
const char *const OPTION_NAMES[] = {"defaults", "noFlagsWhiteOne", "flagsLosslessBlackOne", "lossyWideEscapes"};

struct Case {
    Page page;
    Options options;
    size_t size;
    uint64_t digest;
};

class PlanDigest : public ::testing::TestWithParam<Case> {};

TEST_P(PlanDigest, FileIsByteForByteAsRecorded) {
    const Case &c = GetParam();
    const Bitmap page = makePage(c.page);
    const EncoderImage image{page.width, page.height, page.bits.data(), page.stride};
    std::vector<uint8_t> file;
    std::string error;
    ASSERT_TRUE(encodeZorb(image, makeOptions(c.options), file, error)) << error;
    char got[64];
    // Printed in the form of the last two fields of a Case, so that new values can be copied from
    // the failure message into the list.
    std::snprintf(got, sizeof got, "%zu, 0x%016" PRIX64, file.size(), fnv1a(file));
    EXPECT_EQ(file.size(), c.size) << "now " << got;
    EXPECT_EQ(fnv1a(file), c.digest) << "now " << got;
}

INSTANTIATE_TEST_SUITE_P(
    Pages, PlanDigest,
    ::testing::Values(Case{Page::text, Options::defaults, 3426, 0x6D51DC9443594777u},
                      Case{Page::text, Options::noFlagsWhiteOne, 3424, 0xCB587918FD966397u},
                      Case{Page::text, Options::flagsLosslessBlackOne, 3393, 0xE5B6C802FA76E6FCu},
                      Case{Page::dither, Options::defaults, 7908, 0x94E9B50AC4092872u},
                      Case{Page::dither, Options::noFlagsWhiteOne, 7912, 0x5525F860F7AC4E93u},
                      Case{Page::dither, Options::lossyWideEscapes, 4045, 0x15CAEAF7EF315EC2u},
                      Case{Page::wideRuns, Options::defaults, 77, 0xE8A71FAEECA5E76Du},
                      Case{Page::wideRuns, Options::noFlagsWhiteOne, 77, 0xA46956BD75022C62u},
                      Case{Page::repeatedRows, Options::defaults, 308, 0x2EDC9BE5B4FB9526u},
                      Case{Page::repeatedRows, Options::flagsLosslessBlackOne, 296, 0xE44B7CF248D3657Au},
                      Case{Page::repeatedRows, Options::lossyWideEscapes, 269, 0x1B86C0DE7DD98079u}),
    [](const ::testing::TestParamInfo<Case> &info) {
        // Gives names such as text_defaults. GoogleTest needs them to be unique, so a page and
        // option pair may be listed only once.
        return std::string(PAGE_NAMES[static_cast<int>(info.param.page)]) + "_" +
               OPTION_NAMES[static_cast<int>(info.param.options)];
    });

} // namespace
} // namespace zorb::test
