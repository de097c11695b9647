/*
 * Decodes encoder output in two ways and holds the results against each other. decodeWithModule
 * writes the bytes to a scratch file, runs the filter module on it, then gives the same bytes to
 * the strict decoder and compares the two images. The module and the scratch directory are each
 * set up on first use and shared by all later calls in the process. Problems are recorded as test
 * expectations here, so callers only have to check for an empty result.
 */
#include "module_round_trip.h"

#include <atomic>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <unistd.h>

#include "filter_module.h"
#include "module_decode.h"

namespace zorb::test {

namespace {

struct ScratchDirectory {
    std::filesystem::path path;
    ScratchDirectory() {
        // The process id keeps test processes that run at the same time out of each other's files.
        path = std::filesystem::temp_directory_path() / ("zorb-encoder-test-" + std::to_string(getpid()));
        std::filesystem::create_directories(path);
    }
    ~ScratchDirectory() {
        // The error_code overload reports a failed removal without throwing, which a destructor
        // must not do.
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

const tool::FilterModule &module() {
    static tool::FilterModule loaded(ZORB_TEST_MODULE_PATH);
    return loaded;
}

} // namespace

std::string scratchPath(const std::string &name) {
    static ScratchDirectory directory;
    return (directory.path / name).string();
}

std::optional<BilevelImage> decodeWithModule(const std::vector<uint8_t> &file) {
    // Gives every call its own file name, even when calls overlap.
    static std::atomic<int> counter{0};
    const std::string path = scratchPath("decode-" + std::to_string(counter++) + ".zorb");
    {
        // The enclosing block ends the stream's life, which flushes and closes the file before the
        // module opens it.
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char *>(file.data()), static_cast<std::streamsize>(file.size()));
    }
    EXPECT_TRUE(module().ok()) << module().error();
    if (!module().ok())
        return std::nullopt;
    const tool::ModuleDecode decode = tool::decodeWithModule(module(), path);
    std::filesystem::remove(path);
    EXPECT_EQ(decode.probe, tool::ProbeStatus::recognised);
    EXPECT_EQ(decode.result, RESULT_OK) << tool::describeResult(decode);
    if (decode.probe != tool::ProbeStatus::recognised || decode.result != RESULT_OK)
        return std::nullopt;
    EXPECT_EQ(decode.rows.size(), static_cast<size_t>(decode.info.height));
    BilevelImage image = tool::decodedImage(decode);

    // Every stream we write must read alike in any decoder of the format:
    // the strict decode meets no step left to the decoder, and gives the
    // module's rows.
    const testing::StrictDecode strict = testing::strictDecode(file);
    EXPECT_EQ(testing::strictProblems(strict), "");
    // Rows are compared only when both decodes have the same number of them.
    if (strict.result == RESULT_OK && strict.rows.size() == image.height) {
        EXPECT_TRUE(strictImage(strict).bits == image.bits) << "the strict decode differs from the module's";
    }
    return image;
}

BilevelImage strictImage(const testing::StrictDecode &decode) {
    BilevelImage image = BilevelImage::blank(decode.width, decode.height);
    // Stops at the rows the strict decode produced; any further rows stay as blank() made them.
    for (uint32_t y = 0; y < decode.height && y < decode.rows.size(); ++y)
        tool::toBlackIsOne(decode.rows[y].data(), decode.bytesPerLine, !decode.oneIsBlack, image.width,
                           image.row(y));
    return image;
}

// Hands over a pointer into image.bits, so the image must outlive the result and keep its size
// meanwhile.
EncoderImage encoderImage(const BilevelImage &image) {
    return EncoderImage{image.width, image.height, image.bits.data(), image.rowBytes()};
}

std::vector<uint8_t> encodeOrFail(const BilevelImage &image, const EncodeOptions &options) {
    std::vector<uint8_t> file;
    std::string error;
    EXPECT_TRUE(encodeZorb(encoderImage(image), options, file, error)) << error;
    return file;
}

} // namespace zorb::test
