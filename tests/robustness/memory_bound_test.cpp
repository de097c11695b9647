// The memory a decode takes is fixed by bytesPerLine alone: 28 blocks, the
// input buffer of five rows (at least one byte), 12 PairModels, 12
// SmallModels and three line buffers of a row and a byte, whatever the file
// holds. A bytesPerLine whose five rows do not fit 32 bits is refused
// before anything is allocated.
#include <gtest/gtest.h>

#include <numeric>

#include "codec/decoding_model.h"
#include "decode_harness.h"
#include "symbol_writer.h"

namespace zorb::testing {
namespace {

std::vector<uint8_t> someFile() {
    SymbolWriter writer;
    writer.pair(4, 4);
    return zorbFile(8, 2, 0, 0, writer.bytes());
}

TEST(MemoryBound, BlocksDependOnBytesPerLineOnly) {
    const uint64_t models = 12 * sizeof(PairDecodingModel) + 12 * sizeof(SmallDecodingModel);
    for (uint32_t bytesPerLine : {0u, 1u, 7u, 512u}) {
        for (uint32_t width : {0u, 8u, 100000u}) {
            SCOPED_TRACE("bytesPerLine " + std::to_string(bytesPerLine) + ", width " + std::to_string(width));
            const DecodeOutcome outcome = decodeFile(someFile(), Geometry{width, 40, bytesPerLine});
            const std::vector<uint32_t> &sizes = InstrumentedKernel::allocationSizes();
            ASSERT_EQ(sizes.size(), static_cast<size_t>(DECODE_BLOCKS));
            EXPECT_EQ(sizes[0], bytesPerLine == 0 ? 1u : 5 * bytesPerLine);
            for (int line = 0; line < 3; ++line)
                EXPECT_EQ(sizes[1 + 24 + line], bytesPerLine + 1);
            const uint64_t total = std::accumulate(sizes.begin(), sizes.end(), uint64_t{0});
            EXPECT_EQ(total, models + 8 * uint64_t{bytesPerLine} + 3 + (bytesPerLine == 0 ? 1 : 0));
            EXPECT_EQ(outcome.outstandingBlocks, 0);
        }
    }
}

TEST(MemoryBound, FiveRowsBeyond32BitsAreRefusedBeforeAnyAllocation) {
    const uint32_t largest = INT32_MAX / 5;
    for (uint32_t bytesPerLine : {largest + 1, 0xFFFFFFFFu}) {
        const DecodeOutcome outcome = decodeFile(someFile(), Geometry{8, 2, bytesPerLine});
        EXPECT_EQ(outcome.result, RESULT_NO_MEMORY);
        EXPECT_EQ(outcome.counts.allocations, 0);
        EXPECT_EQ(outcome.counts.opens, 0);
        EXPECT_FALSE(outcome.bitmapTouched);
    }
}

} // namespace
} // namespace zorb::testing
