// fltLoad's ways out: every failing allocation, a failed open, short header
// reads and invalid data. Each leaves all memory freed and no file open.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "load_harness.h"
#include "zorb_files.h"

namespace {

using zorb::testing::HeaderFields;
using zorb::KernelCall;
using zorb::testing::LoadHarness;
using zorb::InstrumentedKernel;

class LoadFailure : public ::testing::Test {
protected:
    void SetUp() override { InstrumentedKernel::reset(); }
    void TearDown() override { InstrumentedKernel::reset(); }
};

// Allocations 1 to 25 make the DecoderState (input buffer and 24 models),
// 26 to 28 the line buffers after the header has been read.
class FailingAllocation : public LoadFailure, public ::testing::WithParamInterface<int32_t> {};

TEST_P(FailingAllocation, ReturnsNoMemoryAndReleasesEverything) {
    const int32_t failing = GetParam();
    InstrumentedKernel::addFile("image.zorb", zorb::testing::endToEndFile(0x30));
    InstrumentedKernel::faults().failAllocation = failing;
    LoadHarness host(8, 2, 1);
    EXPECT_EQ(host.load(), RESULT_NO_MEMORY);

    const auto &counts = InstrumentedKernel::counts();
    EXPECT_EQ(counts.allocations, failing); // none after the failure
    EXPECT_EQ(counts.frees, failing - 1);
    EXPECT_EQ(InstrumentedKernel::outstandingBlocks(), 0);
    EXPECT_EQ(InstrumentedKernel::openHandles(), 0);
    EXPECT_TRUE(host.rows.empty());
    std::vector<int32_t> freed = zorb::testing::freedAllocations();
    if (failing <= 25) {
        EXPECT_EQ(freed, zorb::testing::firstAllocations(failing - 1));
        EXPECT_EQ(counts.opens + counts.failedOpens, 0) << "the file is opened only after the state is complete";
        EXPECT_EQ(counts.reads, 0);
        EXPECT_EQ(counts.palettes, 0);
        EXPECT_TRUE(host.bitmapUntouched());
    } else {
        // The line buffers made before the failure, then the DecoderState.
        const size_t lineBuffers = static_cast<size_t>(failing - 26);
        ASSERT_EQ(freed.size(), lineBuffers + 25);
        std::sort(freed.begin(), freed.begin() + static_cast<long>(lineBuffers));
        for (size_t i = 0; i < lineBuffers; ++i)
            EXPECT_EQ(freed[i], static_cast<int32_t>(26 + i));
        EXPECT_EQ(std::vector<int32_t>(freed.begin() + static_cast<long>(lineBuffers), freed.end()),
                  zorb::testing::firstAllocations(25));
        EXPECT_EQ(counts.opens, 1);
        EXPECT_EQ(counts.closes, 1);
        EXPECT_EQ(counts.reads, 3); // the header, and no bit of the stream
        EXPECT_TRUE(host.onlyPaletteAndLayoutWritten());
        EXPECT_EQ(host.bitmap.layoutCode, 0);
        EXPECT_EQ(host.bitmap.palette, InstrumentedKernel::lastPaletteValue());
    }
}

INSTANTIATE_TEST_SUITE_P(EachInTurn, FailingAllocation, ::testing::Range(1, 29));

TEST_F(LoadFailure, NoMemoryEvenWhenTheFileDoesNotExist) {
    InstrumentedKernel::faults().failAllocation = 13;
    LoadHarness host(8, 2, 1);
    EXPECT_EQ(host.load("missing.zorb"), RESULT_NO_MEMORY);
    EXPECT_EQ(InstrumentedKernel::counts().failedOpens, 0);
    EXPECT_EQ(InstrumentedKernel::outstandingBlocks(), 0);
}

TEST_F(LoadFailure, OpenFailureComesAfterTheWholeStateWasAllocatedAndFreed) {
    struct Case {
        const char *name;
        bool failOpen;
    };
    for (const Case c : {Case{"missing.zorb", false}, Case{"image.zorb", true}}) {
        SCOPED_TRACE(c.name);
        InstrumentedKernel::reset();
        InstrumentedKernel::addFile("image.zorb", zorb::testing::endToEndFile());
        InstrumentedKernel::faults().failOpen = c.failOpen;
        LoadHarness host(8, 2, 1);
        EXPECT_EQ(host.load(c.name), RESULT_OPEN_FAILED);
        EXPECT_EQ(InstrumentedKernel::counts().failedOpens, 1);
        // 25 allocations, the open, then the 25 blocks freed in their order.
        const auto &calls = InstrumentedKernel::calls();
        ASSERT_EQ(calls.size(), 51u);
        for (size_t i = 0; i < 25; ++i)
            EXPECT_EQ(calls[i].kind, KernelCall::alloc) << i;
        EXPECT_EQ(calls[25].kind, KernelCall::open);
        EXPECT_EQ(zorb::testing::freedAllocations(), zorb::testing::firstAllocations(25));
        EXPECT_EQ(InstrumentedKernel::outstandingBlocks(), 0);
        EXPECT_EQ(InstrumentedKernel::counts().reads, 0);
        EXPECT_EQ(InstrumentedKernel::counts().closes, 0);
        EXPECT_TRUE(host.bitmapUntouched());
        EXPECT_TRUE(host.rows.empty());
    }
}

struct ShortReadCase {
    const char *name;
    int32_t readIndex; // 1: magic (4 bytes), 2: bytes 4-21 (18), 3: pairMode (2)
    int32_t bytesDelivered;
    bool fails; // the read returns -1 instead
};

void PrintTo(const ShortReadCase &c, std::ostream *out) { *out << c.name; }

class ShortHeaderRead : public LoadFailure, public ::testing::WithParamInterface<ShortReadCase> {};

TEST_P(ShortHeaderRead, ReturnsReadFailedClosesAndMakesNoFurtherRead) {
    const ShortReadCase &c = GetParam();
    InstrumentedKernel::addFile("image.zorb", zorb::testing::endToEndFile());
    if (c.fails) {
        InstrumentedKernel::faults().failRead = c.readIndex;
    } else {
        InstrumentedKernel::faults().shortRead = c.readIndex;
        InstrumentedKernel::faults().shortReadCount = c.bytesDelivered;
    }
    LoadHarness host(8, 2, 1);
    EXPECT_EQ(host.load(), RESULT_READ_FAILED);
    EXPECT_EQ(InstrumentedKernel::counts().reads, c.readIndex);
    EXPECT_EQ(InstrumentedKernel::counts().closes, 1);
    EXPECT_EQ(InstrumentedKernel::openHandles(), 0);
    EXPECT_EQ(InstrumentedKernel::outstandingBlocks(), 0);
    EXPECT_EQ(InstrumentedKernel::counts().allocations, 25); // no line buffer
    EXPECT_EQ(InstrumentedKernel::counts().palettes, 0);
    EXPECT_TRUE(host.bitmapUntouched());
    EXPECT_TRUE(host.rows.empty());
    // The close is the last call of the decode; only frees follow it.
    const auto &calls = InstrumentedKernel::calls();
    bool closed = false;
    for (const KernelCall &call : calls) {
        if (closed) {
            EXPECT_EQ(call.kind, KernelCall::free);
        }
        closed = closed || call.kind == KernelCall::close;
    }
    EXPECT_TRUE(closed);
}

INSTANTIATE_TEST_SUITE_P(Cases, ShortHeaderRead,
                         ::testing::Values(ShortReadCase{"MagicShort", 1, 3, false},
                                           ShortReadCase{"MagicEmpty", 1, 0, false},
                                           ShortReadCase{"MagicFails", 1, 0, true},
                                           ShortReadCase{"MiddleShort", 2, 17, false},
                                           ShortReadCase{"MiddleFails", 2, 0, true},
                                           ShortReadCase{"PairModeShort", 3, 1, false},
                                           ShortReadCase{"PairModeFails", 3, 0, true}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(LoadFailure, FilesShorterThanTheHeader) {
    struct Case {
        size_t length;
        int32_t reads; // the read that comes back short is the last one
    };
    const std::vector<uint8_t> file = zorb::testing::endToEndFile();
    for (const Case c : {Case{0, 1}, Case{3, 1}, Case{10, 2}, Case{21, 2}, Case{23, 3}}) {
        SCOPED_TRACE(c.length);
        InstrumentedKernel::reset();
        InstrumentedKernel::addFile("image.zorb", std::vector<uint8_t>(file.begin(), file.begin() + static_cast<long>(c.length)));
        LoadHarness host(8, 2, 1);
        EXPECT_EQ(host.load(), RESULT_READ_FAILED);
        EXPECT_EQ(InstrumentedKernel::counts().reads, c.reads);
        EXPECT_EQ(InstrumentedKernel::counts().closes, 1);
        EXPECT_EQ(InstrumentedKernel::outstandingBlocks(), 0);
        EXPECT_TRUE(host.bitmapUntouched());
    }
}

TEST_F(LoadFailure, AHeaderWithoutStreamStillDecodes) {
    // The reader has no end of stream: missing bytes read as zero bits.
    InstrumentedKernel::addFile("image.zorb", zorb::testing::zorbFile(HeaderFields{}));
    LoadHarness host(8, 2, 1);
    EXPECT_EQ(host.load(), RESULT_OK);
    EXPECT_EQ(host.rows.size(), 2u);
    EXPECT_EQ(InstrumentedKernel::outstandingBlocks(), 0);
}

struct InvalidCase {
    const char *name;
    uint16_t pairMode;
    int32_t height;
    std::vector<uint8_t> bitstream;
    int32_t rowsDelivered;
};

void PrintTo(const InvalidCase &c, std::ostream *out) { *out << c.name; }

class InvalidData : public LoadFailure, public ::testing::WithParamInterface<InvalidCase> {};

TEST_P(InvalidData, KeepsTheRowsBeforeAndDeliversNoneAfter) {
    const InvalidCase &c = GetParam();
    HeaderFields h;
    h.pairMode = c.pairMode;
    h.flagsByte = 0x01;
    InstrumentedKernel::addFile("image.zorb", zorb::testing::zorbFile(h, c.bitstream));
    LoadHarness host(8, c.height, 1);
    EXPECT_EQ(host.load(), RESULT_INVALID_DATA);

    ASSERT_EQ(host.rows.size(), static_cast<size_t>(c.rowsDelivered));
    for (int32_t i = 0; i < c.rowsDelivered; ++i) {
        const auto &row = host.rows[static_cast<size_t>(i)];
        EXPECT_EQ(row.rowIndex, i);
        EXPECT_EQ(row.bytes, std::vector<uint8_t>{0xFF}) << "row " << i;
        EXPECT_EQ(row.flags, i == 0 ? 7u : 3u);
    }
    EXPECT_TRUE(host.onlyPaletteAndLayoutWritten());
    EXPECT_EQ(host.bitmap.palette, InstrumentedKernel::lastPaletteValue());
    EXPECT_EQ(InstrumentedKernel::counts().closes, 1);
    EXPECT_EQ(InstrumentedKernel::openHandles(), 0);
    EXPECT_EQ(InstrumentedKernel::outstandingBlocks(), 0);
    EXPECT_EQ(InstrumentedKernel::counts().allocations, 28);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InvalidData,
    ::testing::Values(
        // Rows 0 to 2, then the invalid mode in row 3, the second row of pair 1.
        // Rows 0 to 2, then the invalid mode in row 3, the second row of pair 1.
        InvalidCase{"InTheSecondRowOfAPair", 0, 6, zorb::testing::INVALID_AFTER_THREE_ROWS, 3},
        // 0 1 000010: as above with the count 2, so row 2, the first row of
        // pair 1, meets the invalid mode.
        InvalidCase{"InTheFirstRowOfAPair", 0, 4, {0x42}, 2},
        // The modes of the first case with flag bits (pairMode 2), every pair
        // flagged, so each V0 codes the second row of a pair and the first
        // row is interpolated:
        //   1 | 0 1 000011 | 1 | 1 | 1
        //   flag, the pair END and the count 3 (as above), flag, flag, flag
        // Pairs 0 to 2 deliver rows 0 to 5; the coded row of pair 3 meets the
        // invalid mode, so neither row 6 nor row 7 is delivered.
        InvalidCase{"InTheCodedRowOfAFlaggedPair", 2, 10, {0xA1, 0xF0}, 6}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
