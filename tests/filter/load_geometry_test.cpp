// fltLoad with a BitmapDesc geometry that does not fit the image: nothing
// is read or written outside the buffers (run under the sanitizer build).
#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "load_harness.h"
#include "zorb_files.h"

namespace {

using zorb::testing::HeaderFields;
using zorb::KernelCall;
using zorb::testing::LoadHarness;
using zorb::InstrumentedKernel;

class Geometry : public ::testing::Test {
protected:
    void SetUp() override { InstrumentedKernel::reset(); }
    void TearDown() override { InstrumentedKernel::reset(); }
};

struct Decoded {
    int32_t result;
    std::vector<std::vector<uint8_t>> rows;
    std::vector<uint32_t> flags;
    bool operator==(const Decoded &) const = default;
};

Decoded decode(const std::vector<uint8_t> &file, uint32_t width, int32_t height, uint32_t bytesPerLine) {
    InstrumentedKernel::reset();
    InstrumentedKernel::addFile("image.zorb", file);
    LoadHarness host(width, height, bytesPerLine);
    Decoded out{host.load(), {}, {}};
    for (const auto &row : host.rows) {
        out.rows.push_back(row.bytes);
        out.flags.push_back(row.flags);
    }
    EXPECT_EQ(InstrumentedKernel::outstandingBlocks(), 0);
    EXPECT_EQ(InstrumentedKernel::openHandles(), 0);
    return out;
}

std::vector<uint8_t> noiseStream(uint32_t seed, size_t length) {
    std::mt19937 generator(seed);
    std::vector<uint8_t> bytes(length);
    for (uint8_t &byte : bytes)
        byte = static_cast<uint8_t>(generator());
    return bytes;
}

TEST_F(Geometry, BytesPerLineZeroTakesBitsFromOneZeroByte) {
    // Every bit of this stream is 1; read, it would be invalid data at once
    // (a pair escape bringing the nibbles 15 and END). With no row bytes the
    // file is never read past the header and the bits are zeros instead.
    HeaderFields h;
    h.pairMode = 2;
    const std::vector<uint8_t> file = zorb::testing::zorbFile(h, std::vector<uint8_t>(16, 0xFF));
    ASSERT_EQ(decode(file, 8, 2, 1).result, RESULT_INVALID_DATA);

    for (uint32_t width : {0u, 8u, 1000u}) {
        SCOPED_TRACE(width);
        const Decoded decoded = decode(file, width, 5, 0);
        EXPECT_EQ(decoded.result, RESULT_OK);
        ASSERT_EQ(decoded.rows.size(), 5u);
        for (const auto &row : decoded.rows)
            EXPECT_TRUE(row.empty());
        EXPECT_EQ(decoded.flags, (std::vector<uint32_t>{7, 3, 3, 3, 11}));
        int32_t reads = 0;
        for (const KernelCall &call : InstrumentedKernel::calls())
            if (call.kind == KernelCall::read && ++reads > 3) {
                EXPECT_EQ(call.argument, 0);
            }
        EXPECT_GT(reads, 3);
    }
}

TEST_F(Geometry, WidthBeyondTheRowBytesDecodesAsTheWidthTheBytesHold) {
    struct Case {
        uint32_t bytesPerLine;
        uint32_t width;
    };
    HeaderFields flagged;
    flagged.pairMode = 2;
    const std::vector<std::vector<uint8_t>> files = {
        zorb::testing::endToEndFile(),
        zorb::testing::zorbFile(HeaderFields{}, noiseStream(1, 64)),
        zorb::testing::zorbFile(flagged, noiseStream(2, 64)),
        zorb::testing::zorbFile(flagged, noiseStream(3, 256)),
    };
    for (const Case c : {Case{1, 9}, Case{1, 100}, Case{1, UINT32_MAX}, Case{3, 25}, Case{3, 0x80000000u},
                         Case{7, 57}}) {
        for (size_t f = 0; f < files.size(); ++f) {
            SCOPED_TRACE(testing::Message() << "bytesPerLine " << c.bytesPerLine << " width " << c.width << " file "
                                            << f);
            const Decoded fitting = decode(files[f], 8 * c.bytesPerLine, 9, c.bytesPerLine);
            EXPECT_EQ(decode(files[f], c.width, 9, c.bytesPerLine), fitting);
        }
    }
    // The end-to-end rows come out unchanged for a width of 100 in one byte.
    const Decoded wide = decode(files[0], 100, 2, 1);
    EXPECT_EQ(wide.result, RESULT_OK);
    EXPECT_EQ(wide.rows, (std::vector<std::vector<uint8_t>>{{0xF0}, {0xFB}}));
}

TEST_F(Geometry, BytesPerLineTooLargeForTheInputBufferIsNoMemory) {
    // Five rows of input must fit a signed 32-bit size.
    for (uint32_t bytesPerLine : {uint32_t{INT32_MAX / 5 + 1}, 0x80000000u, UINT32_MAX}) {
        SCOPED_TRACE(bytesPerLine);
        InstrumentedKernel::reset();
        InstrumentedKernel::addFile("image.zorb", zorb::testing::endToEndFile());
        LoadHarness host(8, 2, bytesPerLine);
        EXPECT_EQ(host.load(), RESULT_NO_MEMORY);
        EXPECT_EQ(InstrumentedKernel::counts().allocations, 0);
        EXPECT_EQ(InstrumentedKernel::counts().opens + InstrumentedKernel::counts().failedOpens, 0);
        EXPECT_TRUE(host.bitmapUntouched());
        EXPECT_TRUE(host.rows.empty());
    }
}

TEST_F(Geometry, TheLargestBytesPerLineThatFitsAsksForItsInputBuffer) {
    InstrumentedKernel::addFile("image.zorb", zorb::testing::endToEndFile());
    InstrumentedKernel::faults().failAllocation = 1; // the memory is not really wanted
    LoadHarness host(8, 2, INT32_MAX / 5);
    EXPECT_EQ(host.load(), RESULT_NO_MEMORY);
    ASSERT_EQ(InstrumentedKernel::allocationSizes().size(), 1u);
    EXPECT_EQ(InstrumentedKernel::allocationSizes()[0], 5u * (INT32_MAX / 5));
}

} // namespace
