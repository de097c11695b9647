// Progress reports of the encoder: they climb to the image's height, and
// asking for them changes no byte of the file.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "encoder/encoder.h"
#include "test_images.h"

namespace zorb::test {
namespace {

TEST(EncoderProgress, ClimbsToTheHeightAndChangesNoByte) {
    struct Case {
        uint32_t width, height;
        Interpolation interpolation;
    };
    // Two images are taller than the 500 rows from which intermediate reports are demanded; the
    // one-row image checks that even the smallest job reports its end.
    const Case cases[] = {{300, 1000, Interpolation::off}, {123, 777, Interpolation::lossy}, {64, 1, Interpolation::off}};
    std::mt19937 random(7);
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        const tool::BilevelImage image = makeImage(Pattern::textLike, c.width, c.height, random);
        const EncoderImage source{image.width, image.height, image.bits.data(), image.rowBytes()};
        EncodeOptions options;
        options.interpolation = c.interpolation;
        // The first encode runs before onProgress is set and gives the reference bytes; the second
        // differs from it only in the callback.
        std::vector<uint8_t> plain, reported;
        std::string error;
        ASSERT_TRUE(encodeZorb(source, options, plain, error)) << error;

        std::vector<uint32_t> reports;
        // Captures by reference, which is sound because options, reports and c all live to the end
        // of this round.
        options.onProgress = [&](uint32_t done, uint32_t height) {
            EXPECT_EQ(height, c.height);
            reports.push_back(done);
        };
        ASSERT_TRUE(encodeZorb(source, options, reported, error)) << error;
        EXPECT_EQ(reported, plain);
        ASSERT_FALSE(reports.empty());
        EXPECT_EQ(reports.back(), c.height);
        // Equal neighbours are allowed: a report may repeat a row count but must not fall back.
        for (size_t i = 1; i < reports.size(); ++i)
            EXPECT_LE(reports[i - 1], reports[i]);
        if (c.height >= 500) {
            EXPECT_GT(reports.size(), 2u) << "a tall image reports on the way, not only at the end";
        }
    }
}

} // namespace
} // namespace zorb::test
