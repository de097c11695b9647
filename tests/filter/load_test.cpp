// fltLoad on files that decode: the rows delivered, the BitmapDesc fields
// written, the palette, and what is opened, read and allocated.
#include <gtest/gtest.h>

#include <cstring>

#include "codec/decoding_model.h"
#include "load_harness.h"
#include "zorb_files.h"
#include "zorbkern.h"

namespace {

using zorb::testing::HeaderFields;
using zorb::KernelCall;
using zorb::testing::LoadHarness;
using zorb::InstrumentedKernel;

// Runs fltLoad on files held by the instrumented kernel and checks both what reaches the host and
// what the kernel was asked to do. A test adds "image.zorb", builds a LoadHarness with the bitmap
// geometry and calls load(); the harness collects the rows, while the kernel logs opens, reads,
// allocations, frees and palettes. That log is shared static state, so the fixture resets it
// before and after a test, and a test that loads repeatedly must reset it between loads. The file
// has to be added before load() is called.
class FltLoad : public ::testing::Test {
protected:
    void SetUp() override { InstrumentedKernel::reset(); }
    void TearDown() override { InstrumentedKernel::reset(); }

    // Every block freed and the file closed again.
    static void expectAllReleased() {
        // The counts of opens and closes are exact, so this holds for one load since the last
        // reset; a second load without a reset would make them 2.
        EXPECT_EQ(InstrumentedKernel::outstandingBlocks(), 0);
        EXPECT_EQ(InstrumentedKernel::openHandles(), 0);
        EXPECT_EQ(InstrumentedKernel::counts().opens, 1);
        EXPECT_EQ(InstrumentedKernel::counts().closes, 1);
    }
};

TEST_F(FltLoad, DecodesTheEndToEndFile) {
    InstrumentedKernel::addFile("image.zorb", zorb::testing::endToEndFile());
    LoadHarness host(8, 2, 1);
    ASSERT_EQ(host.load(), RESULT_OK);

    ASSERT_EQ(host.rows.size(), 2u);
    EXPECT_EQ(host.rows[0].bytes, std::vector<uint8_t>{0xF0});
    // The value 3 is common to both rows; the first row adds 4, giving 7, and the last adds 8,
    // giving 11.
    EXPECT_EQ(host.rows[0].flags, 7u);
    EXPECT_EQ(host.rows[1].bytes, std::vector<uint8_t>{0xFB});
    EXPECT_EQ(host.rows[1].flags, 11u);
    for (int32_t i = 0; i < 2; ++i) {
        const auto &row = host.rows[static_cast<size_t>(i)];
        EXPECT_EQ(row.rowIndex, i);
        // Rows arrive one per callback, so rowCount stays 1 while rowIndex advances.
        EXPECT_EQ(row.rowCount, 1);
        EXPECT_EQ(row.imageInfo, &host.info);
        EXPECT_EQ(row.bitmap, &host.bitmap);
        EXPECT_EQ(row.userData, zorb::testing::USER_DATA);
    }
    // The harness filled both records with a sentinel before setting the geometry, so a stray
    // write to a reserved field would show up here too.
    EXPECT_TRUE(host.onlyPaletteAndLayoutWritten());
    EXPECT_TRUE(host.infoUntouched());
    EXPECT_EQ(host.bitmap.layoutCode, 2);
    EXPECT_EQ(host.bitmap.palette, InstrumentedKernel::lastPaletteValue());
    expectAllReleased();

    // The line buffers go first (in any order), then the DecoderState's
    // blocks in the order they were allocated.
    std::vector<int32_t> freed = zorb::testing::freedAllocations();
    // Counted from 1, allocation 1 is the input buffer, 2 to 25 are the 24 models and 26 to 28 the
    // line buffers. Sorting just the first three frees ignores their order, while the other 25 are
    // compared as they came.
    ASSERT_EQ(freed.size(), 28u);
    std::sort(freed.begin(), freed.begin() + 3);
    EXPECT_EQ(std::vector<int32_t>(freed.begin(), freed.begin() + 3), (std::vector<int32_t>{26, 27, 28}));
    EXPECT_EQ(std::vector<int32_t>(freed.begin() + 3, freed.end()), zorb::testing::firstAllocations(25));
}

TEST_F(FltLoad, OpensReadsTheHeaderInThreePartsThenTheStreamInChunks) {
    InstrumentedKernel::addFile("image.zorb", zorb::testing::endToEndFile());
    // Width 8 needs only one byte per row; 3 makes the chunk size 15, which shows that it follows
    // bytesPerLine and not the width.
    LoadHarness host(8, 2, 3);
    ASSERT_EQ(host.load(), RESULT_OK);

    std::vector<int64_t> readCounts;
    // A read logged before the open would be compared with this starting value instead of the
    // opened handle.
    int32_t handle = -2;
    for (const KernelCall &call : InstrumentedKernel::calls()) {
        if (call.kind == KernelCall::open) {
            EXPECT_EQ(call.argument, HOST_ACCESS_READ_BINARY);
            handle = call.handle;
        }
        if (call.kind == KernelCall::read) {
            EXPECT_EQ(call.handle, handle);
            readCounts.push_back(call.argument);
        }
        // Without seeks, the stream has to start right where the header reads end, after 4 + 18 +
        // 2 = 24 bytes.
        EXPECT_NE(call.kind, KernelCall::seek);
    }
    // The fourth read is the first chunk of the stream; requiring it keeps the loop below from
    // passing with nothing to check.
    ASSERT_GE(readCounts.size(), 4u);
    EXPECT_EQ(readCounts[0], 4);
    EXPECT_EQ(readCounts[1], 18);
    EXPECT_EQ(readCounts[2], 2);
    for (size_t i = 3; i < readCounts.size(); ++i)
        EXPECT_EQ(readCounts[i], 5 * 3) << "read " << i; // five rows of bytes
}

// Palette entry 0 is white when any of the low four bits of flagsByte is set. Independently, bit
// 0x20 selects layoutCode 0, and without it the code is 2.
struct PaletteCase {
    uint8_t flagsByte;
    bool entryZeroWhite;
    int32_t layoutCode;
};

// GoogleTest finds this overload through the namespace of PaletteCase. The cast to int matters
// because a uint8_t would be streamed as a character.
void PrintTo(const PaletteCase &c, std::ostream *out) { *out << "flags " << int(c.flagsByte); }

// FltLoad already derives from Test, so only the parameter interface is added; TestWithParam would
// bring in a second Test base.
class Palette : public FltLoad, public ::testing::WithParamInterface<PaletteCase> {};

TEST_P(Palette, PolarityFromFlagsBitsZeroToThree) {
    InstrumentedKernel::addFile("image.zorb", zorb::testing::endToEndFile(GetParam().flagsByte));
    LoadHarness host(8, 2, 1);
    ASSERT_EQ(host.load(), RESULT_OK);

    // An entry is four bytes, three colour bytes and a zero, so the palette is 8 bytes. Flags 0x01
    // expect FF FF FF 00 00 00 00 00, and flags 0x30 expect 00 00 00 00 FF FF FF 00.
    const std::vector<uint8_t> white{0xFF, 0xFF, 0xFF, 0}, black{0, 0, 0, 0};
    std::vector<uint8_t> expected = GetParam().entryZeroWhite ? white : black;
    const std::vector<uint8_t> &second = GetParam().entryZeroWhite ? black : white;
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(InstrumentedKernel::lastPaletteEntries(), expected);
    EXPECT_EQ(InstrumentedKernel::counts().palettes, 1);
    // The harness put this value in the bitmap's paletteParam, so it must reach the kernel
    // unchanged.
    EXPECT_EQ(InstrumentedKernel::lastPaletteParam(), zorb::testing::PALETTE_PARAM);
    EXPECT_EQ(host.bitmap.palette, InstrumentedKernel::lastPaletteValue());
    EXPECT_EQ(host.bitmap.layoutCode, GetParam().layoutCode);
    EXPECT_TRUE(host.onlyPaletteAndLayoutWritten());
    // The polarity changes the palette only, never the bits delivered.
    ASSERT_EQ(host.rows.size(), 2u);
    EXPECT_EQ(host.rows[0].bytes, std::vector<uint8_t>{0xF0});
    EXPECT_EQ(host.rows[1].bytes, std::vector<uint8_t>{0xFB});
}

// The value 0x24 sets a low bit and 0x20 together, giving white first with layout 0, while 0x10
// and 0xC0 show that the remaining bits change neither result.
INSTANTIATE_TEST_SUITE_P(Cases, Palette,
                         ::testing::Values(PaletteCase{0x01, true, 2}, PaletteCase{0x08, true, 2},
                                           PaletteCase{0x0F, true, 2}, PaletteCase{0x24, true, 0},
                                           PaletteCase{0x00, false, 2}, PaletteCase{0x30, false, 0},
                                           PaletteCase{0xC0, false, 2}, PaletteCase{0x10, false, 2},
                                           PaletteCase{0x20, false, 0}));

TEST_F(FltLoad, HeightZeroOrLessDeliversNothingButWritesTheBitmap) {
    for (int32_t height : {0, -1, -2, INT32_MIN}) {
        SCOPED_TRACE(height);
        InstrumentedKernel::reset();
        // Flags 0x21 lead to layoutCode 0, a value the sentinel fill cannot produce, so the check
        // below proves that the field was written even though no row was delivered.
        InstrumentedKernel::addFile("image.zorb", zorb::testing::endToEndFile(0x21));
        LoadHarness host(8, height, 1);
        ASSERT_EQ(host.load(), RESULT_OK);
        EXPECT_TRUE(host.rows.empty());
        EXPECT_EQ(host.bitmap.layoutCode, 0);
        EXPECT_EQ(host.bitmap.palette, InstrumentedKernel::lastPaletteValue());
        EXPECT_EQ(InstrumentedKernel::counts().palettes, 1);
        // The three header reads and not one bit of the stream.
        EXPECT_EQ(InstrumentedKernel::counts().reads, 3);
        expectAllReleased();
    }
}

TEST_F(FltLoad, TakesTheGeometryFromTheBitmapAndChecksNoHeaderField) {
    // Magic, kind, width and height of the header are wrong; the bitmap says 8 x 2.
    HeaderFields h;
    // Copies the four letters without the string's terminator, which would otherwise run past the
    // magic.
    std::memcpy(h.magic, "RIFF", 4);
    h.kindByte = 7;
    h.width = 3000;
    // If the header's height were used, no row would be delivered, as with a bitmap height of 0;
    // the two rows below therefore come from the bitmap's geometry.
    h.height = 0;
    InstrumentedKernel::addFile("image.zorb", zorb::testing::zorbFile(h, zorb::testing::END_TO_END_BITSTREAM));
    LoadHarness host(8, 2, 1);
    ASSERT_EQ(host.load(), RESULT_OK);
    ASSERT_EQ(host.rows.size(), 2u);
    EXPECT_EQ(host.rows[0].bytes, std::vector<uint8_t>{0xF0});
    EXPECT_EQ(host.rows[1].bytes, std::vector<uint8_t>{0xFB});
}

TEST_F(FltLoad, FlagsFollowTheImageInfoHeightAndTheBitmapHeightCapsTheRows) {
    // The end-to-end rows, with the host accepting only the first.
    InstrumentedKernel::addFile("image.zorb", zorb::testing::endToEndFile());
    LoadHarness host(8, 1, 1);
    // The constructor gave both records height 1, so this must follow it. Row 0 is then first but
    // not last of 2 and gets flags 7; judged by the bitmap's height of 1 it would get 15.
    host.info.height = 2;
    ASSERT_EQ(host.load(), RESULT_OK);
    ASSERT_EQ(host.rows.size(), 1u);
    EXPECT_EQ(host.rows[0].bytes, std::vector<uint8_t>{0xF0});
    EXPECT_EQ(host.rows[0].flags, 7u);
}

// The allocations of a decode: 28, all made before the first bit is read.
struct SizeCase {
    uint32_t width;
    int32_t height;
    // Holds the whole width in bytes, rounded up: 2000 pixels take 250 bytes and 65535 take 8192.
    uint32_t bytesPerLine;
    std::vector<uint8_t> bitstream;
};

void PrintTo(const SizeCase &c, std::ostream *out) { *out << c.width << "x" << c.height << " bytesPerLine " << c.bytesPerLine; }

class AllocationCount : public FltLoad, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(AllocationCount, IsTwentyEightWhateverTheImageSize) {
    const SizeCase &c = GetParam();
    InstrumentedKernel::addFile("image.zorb", zorb::testing::zorbFile(HeaderFields{}, c.bitstream));
    LoadHarness host(c.width, c.height, c.bytesPerLine);
    const int32_t result = host.load();
    // A stream may turn out invalid partway through; the allocation and free counts below must be
    // the same for either result.
    EXPECT_TRUE(result == RESULT_OK || result == RESULT_INVALID_DATA) << result;

    EXPECT_EQ(InstrumentedKernel::counts().allocations, 28);
    EXPECT_EQ(InstrumentedKernel::counts().frees, 28);
    // Input buffer of five rows, 12 pair models, 12 small models, three line buffers.
    const auto &sizes = InstrumentedKernel::allocationSizes();
    ASSERT_EQ(sizes.size(), 28u);
    // For 250 bytes per line this is 1250 bytes, and for 8192 it is 40960.
    EXPECT_EQ(sizes[0], 5 * c.bytesPerLine);
    for (size_t i = 1; i <= 12; ++i)
        EXPECT_EQ(sizes[i], sizeof(zorb::PairDecodingModel)) << i;
    for (size_t i = 13; i <= 24; ++i)
        EXPECT_EQ(sizes[i], sizeof(zorb::SmallDecodingModel)) << i;
    // A line buffer has one byte more than the row, for example 251 for a row of 250.
    for (size_t i = 25; i < 28; ++i)
        EXPECT_EQ(sizes[i], c.bytesPerLine + 1) << i;
    // No allocation once the stream is being read.
    bool streamRead = false;
    int32_t headerReads = 0;
    for (const KernelCall &call : InstrumentedKernel::calls()) {
        // The counter advances on reads only, because the kind is tested first. The first three
        // reads are the header, so the fourth one marks the start of the stream.
        if (call.kind == KernelCall::read && ++headerReads > 3)
            streamRead = true;
        if (streamRead) {
            EXPECT_NE(call.kind, KernelCall::alloc);
        }
    }
    // Without a fourth read the loop would have checked no call at all, so this keeps the test
    // from passing emptily.
    EXPECT_TRUE(streamRead);
    EXPECT_EQ(InstrumentedKernel::outstandingBlocks(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AllocationCount,
    ::testing::Values(SizeCase{8, 2, 1, zorb::testing::END_TO_END_BITSTREAM},
                      // An empty stream reads as zero bits: 64 rows of V0, then an invalid mode.
                      SizeCase{2000, 64, 250, {}}, SizeCase{2000, 300, 250, {}}, SizeCase{1, 1, 1, {}},
                      SizeCase{65535, 40, 8192, {0xE4, 0x38, 0x90, 0x23, 0x68, 0x00, 0xFF, 0x12}}));

} // namespace
