// The shipped sample decodes to the page it was encoded from.
#include <fstream>

#include <gtest/gtest.h>
#include <zlib.h>

#include "module_round_trip.h"
#include "pbm.h"

namespace zorb::test {
namespace {

// gzread unpacks up to 64 KiB per call and returns 0 at the end or a negative number on an error,
// and both end the loop. An unopened file therefore gives no bytes and a damaged one the bytes
// read so far, without a report from here.
std::vector<uint8_t> readGzipFile(const std::string &path) {
    std::vector<uint8_t> bytes;
    gzFile file = gzopen(path.c_str(), "rb");
    if (file == nullptr)
        return bytes;
    uint8_t buffer[65536];
    int count;
    while ((count = gzread(file, buffer, sizeof buffer)) > 0)
        bytes.insert(bytes.end(), buffer, buffer + count);
    gzclose(file);
    return bytes;
}

TEST(ShippedSample, DecodesToThePageItWasEncodedFrom) {
    const std::string dir = ZORB_TEST_SAMPLES_DIR;
    std::ifstream in(dir + "/sample.zorb", std::ios::binary);
    const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // An ifstream that failed to open reads as empty, so a sample that is absent stops the test
    // here.
    ASSERT_GT(file.size(), 24u);

    BilevelImage page;
    const tool::Status read = tool::parsePbm(readGzipFile(dir + "/sample.pbm.gz"), page);
    ASSERT_TRUE(read) << read.line();
    page.clearPadding();
    EXPECT_EQ(page.width, 1728u);
    EXPECT_EQ(page.height, 2376u);

    const std::optional<BilevelImage> decoded = decodeWithModule(file);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_TRUE(*decoded == page);
}

} // namespace
} // namespace zorb::test
