// One file of zorb decode through the real module: the row bar, and
// failures that leave no output behind.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "decode_job.h"

namespace zorb::tool {
namespace {

namespace fs = std::filesystem;

// GoogleTest builds a new fixture object for each test, so each one loads the module afresh before
// SetUp checks it. The fatal check there keeps a test body from running without a module.
class DecodeJob : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("zorb_decode_job_" + std::to_string(getpid()));
        fs::create_directories(dir_);
        ASSERT_TRUE(module_.ok()) << module_.error();
    }
    // The next test in the same process uses the same directory name, so it has to be removed
    // here; the file count in the failure test depends on a clean start.
    void TearDown() override { fs::remove_all(dir_); }

    std::string path(const std::string &name) const { return (dir_ / name).string(); }
    std::string write(const std::string &name, const std::string &bytes) const {
        // The temporary stream is closed at the end of this statement, so the bytes are written
        // out before the path is returned.
        std::ofstream(path(name), std::ios::binary) << bytes;
        return path(name);
    }

    fs::path dir_;
    FilterModule module_{ZORB_TEST_MODULE_PATH};
};

std::string captured(std::FILE *file) {
    std::fflush(file);
    std::rewind(file);
    std::string text;
    for (int c; (c = std::fgetc(file)) != EOF;)
        text += static_cast<char>(c);
    return text;
}

// The bar is created with a total of 0, so the 2376 must come from the decode itself, and the
// override of 100 has to bring that total down to 100. The inner block ends the bar before its
// output is read.
TEST_F(DecodeJob, TheRowBarFollowsTheRowsTheModuleDelivers) {
    const std::string sample = ZORB_TEST_SAMPLES_DIR "/sample.zorb";
    struct Case {
        BitmapOverrides overrides;
        const char *expected;
    } cases[] = {{{}, "] 2376/2376 rows"}, {{std::nullopt, 100, std::nullopt}, "] 100/100 rows"}};
    for (const Case &c : cases) {
        std::FILE *out = std::tmpfile();
        {
            ProgressBar rows(true, "rows", 0, out, std::chrono::milliseconds(0));
            EXPECT_EQ(decodeToImageFile(module_, sample, sample, path("page.pbm"), ImageFormat::pbm,
                                        DecodeOptions{c.overrides, DEFAULT_MAX_PIXELS, std::nullopt}, &rows)
                          .line(),
                      "");
        }
        const std::string text = captured(out);
        std::fclose(out);
        EXPECT_NE(text.find(c.expected), std::string::npos) << text.substr(0, 200);
        EXPECT_TRUE(fs::exists(path("page.pbm")));
    }
}

// The length 8 given for the second literal keeps its zero bytes, which would otherwise end the
// string at once. They spell width 0, height 4, kind 1, flags 0 and pair mode 0.
TEST_F(DecodeJob, FailuresNameTheReasonAndWriteNothing) {
    // Header of a ZORB image without pixels: 0 x 4.
    const std::string empty = write("empty.zorb", std::string("ZORB") + std::string(12, '\0') +
                                                      std::string("\0\0\4\0\1\0\0\0", 8));
    const std::string notZorb = write("text.zorb", "hello, this is not an image at all");
    const std::string sample = ZORB_TEST_SAMPLES_DIR "/sample.zorb";
    // blamed is the file the failure must name: the source in the first four cases, but the output
    // in the last, where the sample can be read and the target directory does not exist.
    struct Case {
        std::string source, output;
        ImageFormat format;
        std::string blamed, reason;
    } cases[] = {
        {notZorb, path("a.png"), ImageFormat::png, notZorb, "not a ZORB file"},
        {path("missing.zorb"), path("b.png"), ImageFormat::png, path("missing.zorb"), "No such file or directory"},
        {empty, path("c.png"), ImageFormat::png, empty, "without pixels"},
        {empty, path("d.tif"), ImageFormat::tiff, empty, "without pixels"},
        {sample, path("no/such/dir/e.png"), ImageFormat::png, path("no/such/dir/e.png"), "No such file or directory"},
    };
    for (const Case &c : cases) {
        const Status status = decodeToImageFile(module_, c.source, c.source, c.output, c.format, {}, nullptr);
        ASSERT_FALSE(status) << c.source;
        EXPECT_EQ(status.failure().file, c.blamed);
        EXPECT_NE(status.reason().find(c.reason), std::string::npos) << status.line();
        EXPECT_FALSE(fs::exists(c.output)) << c.output;
    }
    // A PBM can hold the empty image.
    EXPECT_EQ(decodeToImageFile(module_, empty, empty, path("f.pbm"), ImageFormat::pbm, {}, nullptr).line(), "");
    // Nothing but the fixtures and f.pbm: no temporary files left over.
    size_t files = 0;
    // empty.zorb, text.zorb and f.pbm make 3. The sample is read from its own directory, and
    // missing.zorb was never written.
    for ([[maybe_unused]] const auto &entry : fs::directory_iterator(dir_))
        ++files;
    EXPECT_EQ(files, 3u);
}

} // namespace
} // namespace zorb::tool
