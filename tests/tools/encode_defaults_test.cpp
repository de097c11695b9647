// zorb encode without options writes what encodeZorb writes with default
// EncodeOptions, so that the tool, the benchmark and every other caller of
// the encoder make the same files.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "encoder/encoder.h"

namespace zorb {
namespace {

std::vector<uint8_t> readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(EncodeDefaults, TheToolEncodesWithTheEncodersDefaults) {
    // 16 x 6: a frame with a diagonal, rows that interpolation can leave out.
    std::vector<uint8_t> rows(2 * 6);
    for (uint32_t y = 0; y < 6; ++y)
        for (uint32_t x = 0; x < 16; ++x)
            if (y == 0 || y == 5 || x == 0 || x == 15 || x == 2 * y)
                rows[y * 2 + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    const std::string dir = ::testing::TempDir() + "encode-defaults-" + std::to_string(::getpid());
    std::error_code made;
    std::filesystem::create_directories(dir, made);
    ASSERT_FALSE(made) << made.message();
    const std::string image = dir + "/in.pbm";
    {
        std::ofstream out(image, std::ios::binary);
        out << "P4\n16 6\n";
        out.write(reinterpret_cast<const char *>(rows.data()), static_cast<std::streamsize>(rows.size()));
    }
    for (Interpolation interpolation : {Interpolation::off, Interpolation::lossless}) {
        const bool interpolating = interpolation != Interpolation::off;
        SCOPED_TRACE(interpolating ? "--interpolate lossless" : "no options");
        const std::string coded = dir + "/out.zorb";
        const std::string command = std::string("'") + ZORB_TOOL + "' encode " +
                                    (interpolating ? "--interpolate lossless " : "") + "'" + image + "' -o '" + coded + "'";
        const int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;

        EncodeOptions options;
        options.interpolation = interpolation;
        std::vector<uint8_t> expected;
        std::string error;
        ASSERT_TRUE(encodeZorb({16, 6, rows.data(), 2}, options, expected, error)) << error;
        const std::vector<uint8_t> written = readFile(coded);
        EXPECT_EQ(written, expected);
        // The header's pair mode (bytes 22-23): 1, or 2 for the flag bits.
        ASSERT_GE(written.size(), 24u);
        EXPECT_EQ(written[22] | written[23] << 8, interpolating ? 2 : 1);
        EXPECT_EQ(options.pairModeOrDefault(), defaultPairMode(interpolation));
    }
    std::error_code removed;
    std::filesystem::remove_all(dir, removed);
}

} // namespace
} // namespace zorb
