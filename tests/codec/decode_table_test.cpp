// The decoder's models keep a decode table over their next bits exact as
// the tree changes: after every escape, update (counted by climbing to the
// root or by the leaf's depth) and rebuild each entry must
// be where a walk from the root over its bits stops, and the tree must be
// the one the plain model operations build. The table walk must reach the
// same leaves as a walk by readBit, leave the reader at the same bit and
// fetch every chunk at the same bit, near the end of the buffer too.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "codec/adaptive_model.h"
#include "codec/bit_reader.h"
#include "codec/decoding_model.h"
#include "codec/tree_walk.h"
#include "file_bit_reader.h"
#include "instrumented_kernel.h"
#include "zorbkern.h"

namespace zorb {
namespace {

using zorb::KernelCall;
using zorb::InstrumentedKernel;

// Where a walk from the root over the bits of index stops: node and bits used.
template <int32_t N>
std::pair<int32_t, int32_t> walkOver(const DecodingModel<N> &model, uint32_t index) {
    constexpr int32_t bits = DecodingModel<N>::tableBits;
    int32_t x = 0;
    int32_t used = 0;
    while (!model.nodes[x].childIsLeaf && used < bits) {
        x = model.nodes[x].child + static_cast<int32_t>((index >> (bits - 1 - used)) & 1);
        ++used;
    }
    return {x, used};
}

// Empty when every entry and every node's place is right.
template <int32_t N>
std::string tableFailure(const DecodingModel<N> &model) {
    constexpr int32_t bits = DecodingModel<N>::tableBits;
    for (uint32_t index = 0; index < (1u << bits); ++index) {
        const auto [node, used] = walkOver(model, index);
        const uint32_t entry = model.table[index];
        if (static_cast<int32_t>(entry >> TABLE_USED_BITS) != node ||
            static_cast<int32_t>(entry & TABLE_USED_MASK) != used)
            return "entry " + std::to_string(index);
    }
    for (int32_t i = 0; i < model.nextFree; ++i) {
        uint32_t code = 0;
        int32_t depth = 0;
        for (int32_t x = i; x != 0; x = model.nodes[x].parent, ++depth)
            if (depth < bits)
                code |= static_cast<uint32_t>(x - model.nodes[model.nodes[x].parent].child) << depth;
        const uint16_t expected =
            depth < bits ? static_cast<uint16_t>((static_cast<uint32_t>(depth) << PLACE_DEPTH_SHIFT) | code)
                         : PLACE_DEEP;
        if (model.place[i] != expected)
            return "place of node " + std::to_string(i);
    }
    return "";
}

// The decoder's model holds the plain model's tree. Its root's parent is
// the climb's sink and the root's left neighbour a guard; both stay so.
template <int32_t N>
bool sameTree(const DecodingModel<N> &tabled, const AdaptiveModel<N> &plain) {
    if (std::memcmp(tabled.leafIndex, plain.leafIndex, sizeof plain.leafIndex) != 0 ||
        tabled.nextFree != plain.nextFree)
        return false;
    if (tabled.nodes[0].parent != DecodingModel<N>::climbSink || tabled.beforeRoot.weight != CLIMB_GUARD_WEIGHT ||
        tabled.climbEnd[0].weight != CLIMB_GUARD_WEIGHT || tabled.climbEnd[1].parent != DecodingModel<N>::climbSink)
        return false;
    for (int32_t i = 0; i < AdaptiveModel<N>::nodeCount; ++i) {
        const ModelNode &a = tabled.nodes[i];
        const ModelNode &b = plain.nodes[i];
        if (a.weight != b.weight || (i != 0 && a.parent != b.parent) || a.childIsLeaf != b.childIsLeaf ||
            a.child != b.child)
            return false;
    }
    return true;
}

// How many levels below the root node lies, as a table walk counts them.
template <int32_t N>
uint32_t depthOf(const DecodingModel<N> &model, int32_t node) {
    uint32_t depth = 0;
    for (int32_t x = node; x != 0; x = model.nodes[x].parent)
        ++depth;
    return depth;
}

// A skewed symbol source whose favourites drift, so that nodes near the root
// keep swapping, new symbols keep arriving and the root reaches the rebuild
// weight several times.
template <int32_t N>
void runLongSequence(uint32_t seed, int32_t symbols) {
    using Plain = AdaptiveModel<N>;
    std::mt19937 random(seed);
    auto tabled = std::make_unique<DecodingModel<N>>();
    auto plain = std::make_unique<Plain>();
    initDecodingModel(*tabled);
    initModel(*plain);
    ASSERT_EQ(tableFailure(*tabled), "");
    // The climb reaches the sink by the index the root's parent holds.
    ASSERT_EQ(reinterpret_cast<const unsigned char *>(&tabled->climbEnd[1]),
              reinterpret_cast<const unsigned char *>(tabled->nodes) +
                  sizeof(ModelNode) * DecodingModel<N>::climbSink);
    int32_t rebuilds = 0;
    int32_t favourite = 0;
    for (int32_t i = 0; i < symbols; ++i) {
        if (i % 5000 == 0)
            favourite = static_cast<int32_t>(random() % Plain::END);
        int32_t s;
        const uint32_t pick = random() % 16;
        if (pick < 6)
            s = favourite;
        else if (pick < 10)
            s = (favourite + static_cast<int32_t>(pick)) % Plain::END;
        else if (pick == 15)
            s = Plain::END;
        else
            s = static_cast<int32_t>(random() % Plain::END);
        if (plain->leafIndex[s] == -1) {
            addSymbol(*plain, s);
            addDecodedSymbol(*tabled, s);
            ASSERT_EQ(tableFailure(*tabled), "") << "after adding " << s << " at " << i;
        }
        rebuilds += plain->nodes[0].weight == REBUILD_WEIGHT;
        updateModel(*plain, s);
        // Every other symbol is counted as a table walk counts it, by the
        // depth of its leaf.
        if (i % 2 == 0) {
            updateDecodingModel(*tabled, s);
        } else {
            countLeafAtDepth(*tabled, tabled->leafIndex[s], depthOf(*tabled, tabled->leafIndex[s]));
        }
        ASSERT_TRUE(sameTree(*tabled, *plain)) << "trees differ after symbol " << i;
        ASSERT_EQ(tableFailure(*tabled), "") << "after symbol " << i;
    }
    EXPECT_GE(rebuilds, 2);
}

TEST(DecodeTable, StaysExactThroughEscapesSwapsAndRebuilds) {
    runLongSequence<66>(1, 120000);
    runLongSequence<190>(2, 90000);
}

// A few symbols, one of them drawn at least about half the time, keep a
// leaf one bit down, and random draws tie it with its sibling again and
// again, so that its short climb swaps; the favourite source above seldom
// makes such a tie. Every symbol is counted by its depth.
template <int32_t N>
void runFewSymbols(const std::vector<int32_t> &symbolsUsed, uint32_t seed, int32_t symbols) {
    std::mt19937 random(seed);
    auto tabled = std::make_unique<DecodingModel<N>>();
    auto plain = std::make_unique<AdaptiveModel<N>>();
    initDecodingModel(*tabled);
    initModel(*plain);
    int32_t depthOneSwaps = 0;
    for (int32_t i = 0; i < symbols; ++i) {
        const int32_t s = symbolsUsed[random() % symbolsUsed.size()];
        if (plain->leafIndex[s] == -1) {
            addSymbol(*plain, s);
            addDecodedSymbol(*tabled, s);
        }
        updateModel(*plain, s);
        const int32_t leaf = tabled->leafIndex[s];
        const uint32_t depth = depthOf(*tabled, leaf);
        countLeafAtDepth(*tabled, leaf, depth);
        depthOneSwaps += depth == 1 && tabled->leafIndex[s] != leaf;
        ASSERT_TRUE(sameTree(*tabled, *plain)) << "trees differ after symbol " << i;
        ASSERT_EQ(tableFailure(*tabled), "") << "after symbol " << i;
    }
    EXPECT_GT(depthOneSwaps, 0) << "no leaf one bit down swapped";
}

TEST(DecodeTable, LeavesOneBitDownSwapExactly) {
    const std::vector<std::vector<int32_t>> sets = {{3, 5}, {3, 3, 5}, {3, 3, 5, 7}, {2, 2, 2, 4, 6}};
    uint32_t seed = 1;
    for (const auto &set : sets) {
        SCOPED_TRACE("set of " + std::to_string(set.size()) + " starting " + std::to_string(set[0]));
        runFewSymbols<66>(set, seed++, 4000);
        runFewSymbols<190>(set, seed++, 4000);
    }
}

using Reader = zorb::testing::FileBitReader;
using zorb::testing::plainWalk;
using zorb::testing::readsOn;

// Walks by table and by readBit side by side over the same file, the model
// changing after every symbol as in a decode.
void expectSameWalks(PairDecodingModel &model, int32_t inputSize, int32_t symbols,
                     bool update, uint32_t seed) {
    std::mt19937 random(seed);
    InstrumentedKernel::reset();
    std::vector<uint8_t> file(static_cast<size_t>(symbols) * 2 + 64);
    for (uint8_t &byte : file)
        byte = static_cast<uint8_t>(random());
    InstrumentedKernel::addFile("bits", file);
    Reader plain(inputSize, "bits");
    Reader fast(inputSize, "bits");
    for (int32_t i = 0; i < symbols; ++i) {
        const int32_t expected = plainWalk(model, plain.state);
        ASSERT_EQ(walkWithTable(model, fast.state), expected) << "symbol " << i;
        ASSERT_EQ(fast.state.bitPos, plain.state.bitPos) << "symbol " << i;
        ASSERT_EQ(readsOn(fast.state.fileHandle), readsOn(plain.state.fileHandle)) << "symbol " << i;
        ASSERT_EQ(fast.buffer, plain.buffer);
        if (update && expected < PairDecodingModel::END)
            updateDecodingModel(model, expected);
    }
    EXPECT_GT(readsOn(fast.state.fileHandle), 1);
}

TEST(DecodeTable, WalksReadTheSameBitsAndFetchChunksAtTheSameBit) {
    // Buffers shorter than the window, just around it, and long ones whose
    // ends the window must not reach past.
    for (int32_t inputSize : {1, 2, 7, 8, 9, 13, 64}) {
        SCOPED_TRACE("inputSize " + std::to_string(inputSize));
        auto model = std::make_unique<PairDecodingModel>();
        initPairModel(*model);
        std::mt19937 random(static_cast<uint32_t>(inputSize));
        for (int32_t s = 0; s < 188; ++s) {
            addDecodedSymbol(*model, s);
            const int32_t counts = 1 + static_cast<int32_t>(random() % (1 + 3 * (s % 11)));
            for (int32_t i = 0; i < counts; ++i)
                updateDecodingModel(*model, s);
        }
        expectSameWalks(*model, inputSize, 1500, true, 7);
    }
}

TEST(DecodeTable, AWalkDeeperThanTheWindowFinishesBitByBit) {
    // A chain 70 levels deep, laid out by hand: node 2k + 1 is a leaf, node
    // 2k + 2 goes one level further. No weights can grow such a tree, but
    // the walk must not depend on that.
    auto model = std::make_unique<PairDecodingModel>();
    initPairModel(*model);
    constexpr int32_t depth = 70;
    model->nextFree = 2 * depth + 1;
    model->nodes[0] = makeNode(1000, -1, 0, 1);
    for (int32_t k = 0; k < depth; ++k) {
        const int32_t parent = k == 0 ? 0 : 2 * k;
        model->nodes[2 * k + 1] = makeNode(1, parent, 1, k);
        model->nodes[2 * k + 2] = k + 1 < depth ? makeNode(1, parent, 0, 2 * k + 3)
                                                : makeNode(1, parent, 1, k + 1);
    }
    detail::rebuildTable(*model);
    ASSERT_EQ(tableFailure(*model), "");
    // Mostly 1-bits, so that walks run deep.
    InstrumentedKernel::reset();
    std::vector<uint8_t> file(600, 0xFF);
    for (size_t i = 0; i < file.size(); i += 37)
        file[i] = 0xFE;
    InstrumentedKernel::addFile("bits", file);
    Reader plain(64, "bits");
    Reader fast(64, "bits");
    int32_t deepWalks = 0;
    for (int32_t i = 0; i < 60; ++i) {
        const int32_t expected = plainWalk(*model, plain.state);
        deepWalks += expected > 56;
        ASSERT_EQ(walkWithTable(*model, fast.state), expected) << "symbol " << i;
        ASSERT_EQ(fast.state.bitPos, plain.state.bitPos);
        ASSERT_EQ(readsOn(fast.state.fileHandle), readsOn(plain.state.fileHandle));
    }
    EXPECT_GT(deepWalks, 0);
}

} // namespace
} // namespace zorb
