// Images and options the encoder refuses: one sentence, and out untouched.
#include <gtest/gtest.h>

#include "module_round_trip.h"

namespace zorb::test {
namespace {

TEST(EncoderErrors, RefusesWhatNoFileCanHold) {
    // One black pixel at x = 4500 of a white row: a run of 4500 that only a
    // HORIZONTAL mode reaches, too long for 3-bit level-2 escapes.
    BilevelImage longRun = BilevelImage::blank(5000, 1);
    longRun.row(0)[4500 / 8] = static_cast<uint8_t>(0x80 >> (4500 % 8));
    // Past 32767 even the 6-bit escapes cannot reach it.
    BilevelImage longerRun = BilevelImage::blank(40000, 1);
    longerRun.row(0)[35000 / 8] = static_cast<uint8_t>(0x80 >> (35000 % 8));
    const std::vector<uint8_t> row(8200, 0);

    struct Refused {
        const char *name;
        EncoderImage image;
        EncodeOptions options;
        const char *mentions;
    };
    EncodeOptions threeBits;
    threeBits.level2EscapeBits = 3;
    EncodeOptions badBlack;
    badBlack.blackBit = 2;
    EncodeOptions badEscape;
    badEscape.level2EscapeBits = 4;
    EncodeOptions interpolationWithoutFlags;
    interpolationWithoutFlags.pairMode = 1;
    interpolationWithoutFlags.interpolation = Interpolation::lossless;
    EncodeOptions badInterpolation;
    badInterpolation.interpolation = static_cast<Interpolation>(7);
    const std::vector<Refused> cases = {
        {"width above 65535", {65536, 1, row.data(), row.size()}, {}, "65535"},
        {"height above 65535", {8, 65536, row.data(), 0}, {}, "65535"},
        {"run too long for 3-bit escapes", encoderImage(longRun), threeBits, "4095"},
        {"run too long for any escape", encoderImage(longerRun), {}, "32767"},
        {"black bit 2", encoderImage(longRun), badBlack, "black bit"},
        {"escape width 4", encoderImage(longRun), badEscape, "escape"},
        {"interpolation without flag bits", encoderImage(longRun), interpolationWithoutFlags, "pair mode"},
        {"unknown interpolation", encoderImage(longRun), badInterpolation, "interpolation"},
        // Rows of no bytes give a decoder no bits: what it makes of them is its own choice.
        {"width 0 with a row", {0, 1, row.data(), 0}, {}, "width 0"},
        {"width 0 with 65 rows", {0, 65, row.data(), 0}, {}, "width 0"},
        {"stride shorter than a row", {100, 2, row.data(), 12}, {}, "stride"},
        {"no rows", {100, 2, nullptr, 13}, {}, "rows"},
    };
    for (const Refused &c : cases) {
        std::vector<uint8_t> out = {9, 9};
        std::string error;
        EXPECT_FALSE(encodeZorb(c.image, c.options, out, error)) << c.name;
        EXPECT_NE(error.find(c.mentions), std::string::npos) << c.name << ": " << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << c.name;
        EXPECT_EQ(out, (std::vector<uint8_t>{9, 9})) << c.name;
    }
}

} // namespace
} // namespace zorb::test
