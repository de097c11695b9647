// walkToLeaf keeps the bit reader's byte and mask in locals for a whole
// tree walk. It must reach the same leaves as a walk by readBit, leave the
// reader at the same position, and fetch each chunk at the same bit,
// including chunks of one byte and walks that cross several chunks.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "codec/adaptive_model.h"
#include "codec/bit_reader.h"
#include "codec/tree_walk.h"
#include "file_bit_reader.h"
#include "instrumented_kernel.h"
#include "zorbkern.h"

namespace zorb {
namespace {

using zorb::KernelCall;
using zorb::InstrumentedKernel;

using Reader = zorb::testing::FileBitReader;
using zorb::testing::plainWalk;
using zorb::testing::readsOn;

TEST(TreeWalk, ReachesTheSameLeavesAndFetchesAtTheSameBitAsReadBit) {
    std::mt19937 random(5);
    for (int32_t inputSize : {1, 2, 5, 64}) {
        InstrumentedKernel::reset();
        std::vector<uint8_t> file(400);
        for (uint8_t &byte : file)
            byte = static_cast<uint8_t>(random());
        InstrumentedKernel::addFile("bits", file);

        // A deep, lopsided tree: 64 symbols with skewed counts.
        SmallModel model;
        initSmallModel(model);
        for (int32_t s = 0; s < 64; ++s) {
            addSymbol(model, s);
            const int32_t counts = 1 + static_cast<int32_t>(random() % (1 + 4 * (s % 9)));
            for (int32_t i = 0; i < counts; ++i)
                updateModel(model, s);
        }

        Reader plain(inputSize, "bits");
        Reader fast(inputSize, "bits");
        for (int i = 0; i < 600; ++i) {
            const int32_t expected = plainWalk(model, plain.state);
            ASSERT_EQ(walkToLeaf(model, fast.state), expected) << "symbol " << i;
            ASSERT_EQ(fast.state.bitPos, plain.state.bitPos);
            ASSERT_EQ(readsOn(fast.state.fileHandle), readsOn(plain.state.fileHandle));
            ASSERT_EQ(fast.buffer, plain.buffer);
            if (expected < SmallModel::END)
                updateModel(model, expected); // the tree changes as it does in a decode
        }
        EXPECT_GT(readsOn(fast.state.fileHandle), 1);
    }
}

} // namespace
} // namespace zorb
