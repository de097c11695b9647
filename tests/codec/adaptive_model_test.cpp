// The adaptive Huffman models: the exact trees that decoding, adding,
// updating and rebuilding produce (every tie-break is part of the format),
// the limits of both kinds, and long random runs checked against the tree
// invariants and a test-only encoder over the same model functions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "bit_writer.h"
#include "codec/adaptive_model.h"
#include "model_inspection.h"

namespace zorb {
namespace {

using testing::BitWriter;
using testing::codeOf;
using testing::decodeSymbol;
using testing::encodeSymbol;
using testing::modelInvariantFailure;
using testing::nodeWeights;

// Hands out the bits of a code text one at a time.
struct BitQueue {
    std::string bits;
    size_t position = 0;

    int32_t next() {
        // Running out is recorded as a non-fatal failure and answered with 0, so that the walk
        // that asked is not sent past the end of the text.
        if (position >= bits.size()) {
            ADD_FAILURE() << "the model asked for more bits than given";
            return 0;
        }
        return bits[position++] == '1';
    }
    uint32_t raw(int32_t count) {
        uint32_t value = 0;
        for (int32_t i = 0; i < count; ++i)
            value = (value << 1) | static_cast<uint32_t>(next());
        return value;
    }
    bool used() const { return position == bits.size(); }
};

// Decodes one symbol from bits, with an escape of rawBits raw bits taken
// from the same bits, and updates the model with it as every caller does.
template <int32_t N>
int32_t decodeAndUpdate(AdaptiveModel<N> &model, const std::string &bits, int32_t rawBits) {
    // Both callbacks draw on this one queue, so the raw bits begin exactly where the code of
    // ESCAPE ended. With rawBits 4 on a new model, "10011" splits into the code "1" and the raw
    // value 0011, which is 3.
    BitQueue queue{bits};
    const int32_t symbol = decodeSymbol(
        model, [&] { return queue.next(); }, [&] { return static_cast<int32_t>(queue.raw(rawBits)); });
    EXPECT_TRUE(queue.used()) << "bits left over after " << bits;
    // A refused escape comes back as -1, which names no leaf and so must not be counted.
    if (symbol >= 0)
        updateModel(model, symbol);
    return symbol;
}

// value as count binary digits, the most significant first.
std::string binary(uint32_t value, int32_t count) {
    std::string text;
    for (int32_t i = count - 1; i >= 0; --i)
        text.push_back(((value >> i) & 1) ? '1' : '0');
    return text;
}

template <int32_t N>
std::map<int32_t, std::string> codesOf(const AdaptiveModel<N> &model,
                                       const std::vector<int32_t> &symbols) {
    std::map<int32_t, std::string> codes;
    for (int32_t s : symbols)
        codes[s] = codeOf(model, s);
    return codes;
}

constexpr int32_t S_END = SmallModel::END;
constexpr int32_t S_ESC = SmallModel::ESCAPE;

template <int32_t N>
void expectInitialTree(const AdaptiveModel<N> &model) {
    using Model = AdaptiveModel<N>;
    // Three nodes are in use: the root at 0 with weight 2 and its two leaves of weight 1. The leaf
    // placed first gets the code "0".
    EXPECT_EQ(model.nextFree, 3);
    EXPECT_EQ(nodeWeights(model), (std::vector<uint32_t>{2, 1, 1}));
    EXPECT_EQ(codeOf(model, Model::END), "0");
    EXPECT_EQ(codeOf(model, Model::ESCAPE), "1");
    for (int32_t s = 0; s < Model::END; ++s)
        ASSERT_EQ(model.leafIndex[s], -1) << s;
    EXPECT_EQ(modelInvariantFailure(model), "");
}

TEST(AdaptiveModel, NewModelsKnowOnlyEndAndEscape) {
    auto small = std::make_unique<SmallModel>();
    // The memory is filled with a pattern that is neither 0 nor -1, so a checked field that
    // initialisation left unset cannot pass by luck.
    std::memset(small.get(), 0xA5, sizeof(SmallModel));
    initSmallModel(*small);
    expectInitialTree(*small);
    auto pair = std::make_unique<PairModel>();
    std::memset(pair.get(), 0xA5, sizeof(PairModel));
    initPairModel(*pair);
    expectInitialTree(*pair);

    EXPECT_EQ(decodeAndUpdate(*small, "0", 4), S_END);
    EXPECT_EQ(decodeAndUpdate(*pair, "0", 8), PairModel::END);
    initSmallModel(*small);
    EXPECT_EQ(decodeAndUpdate(*small, "1" "1010", 4), 10) << "ESCAPE brings the new symbol";
}

TEST(AdaptiveModel, EscapesAndUpdatesBuildTheExactTree) {
    SmallModel model;
    initSmallModel(model);

    EXPECT_EQ(decodeAndUpdate(model, "10011", 4), 3);
    EXPECT_EQ(model.nextFree, 5);
    // ESCAPE and 3 weigh 1 each and hang below an inner node of weight 2. Weights fall or stay
    // equal in node order, so that inner node stands at 1, ahead of END at 2, which is why END
    // gets the one-bit code.
    EXPECT_EQ(nodeWeights(model), (std::vector<uint32_t>{3, 2, 1, 1, 1}));
    EXPECT_FALSE(model.nodes[0].childIsLeaf);
    EXPECT_FALSE(model.nodes[1].childIsLeaf);
    EXPECT_EQ(model.leafIndex[S_END], 2);
    EXPECT_EQ(model.leafIndex[S_ESC], 3);
    EXPECT_EQ(model.leafIndex[3], 4);
    EXPECT_EQ(codesOf(model, {S_END, S_ESC, 3}),
              (std::map<int32_t, std::string>{{S_END, "1"}, {S_ESC, "00"}, {3, "01"}}));
    EXPECT_EQ(modelInvariantFailure(model), "");

    // The bits are ESCAPE's present code "00" and then 0111 for 7. All four leaves now weigh 1
    // under two inner nodes of weight 2, so every code is two bits long.
    EXPECT_EQ(decodeAndUpdate(model, "000111", 4), 7);
    EXPECT_EQ(codesOf(model, {S_END, S_ESC, 3, 7}),
              (std::map<int32_t, std::string>{{S_ESC, "00"}, {S_END, "01"}, {3, "10"}, {7, "11"}}));
    EXPECT_EQ(modelInvariantFailure(model), "");

    // The leaf of 7 moves to the first node of its weight group, where ESCAPE was.
    EXPECT_EQ(decodeAndUpdate(model, "11", 4), 7);
    EXPECT_EQ(codesOf(model, {S_END, S_ESC, 3, 7}),
              (std::map<int32_t, std::string>{{7, "00"}, {S_END, "01"}, {3, "10"}, {S_ESC, "11"}}));
    EXPECT_EQ(modelInvariantFailure(model), "");
}

// Leaves 10, 11, 12, END, ESCAPE in node order, weights 7, 4, 3, 1, 1.
void buildRebuildExample(SmallModel &model) {
    initSmallModel(model);
    model.nextFree = 9;
    // Each row is weight, parent, childIsLeaf and child. For a leaf, child is the symbol; for an
    // inner node it is the index of the first of two neighbouring children, so node 3 with child 5
    // has nodes 5 and 6 and weighs 3 + 2 = 5.
    const ModelNode nodes[9] = {
        {16, -1, 0, 1}, {9, 0, 0, 3}, {7, 0, 1, 10}, {5, 1, 0, 5},   {4, 1, 1, 11},
        {3, 3, 1, 12},  {2, 3, 0, 7}, {1, 6, 1, S_END}, {1, 6, 1, S_ESC},
    };
    for (int i = 0; i < 9; ++i) {
        model.nodes[i] = nodes[i];
        if (nodes[i].childIsLeaf)
            model.leafIndex[nodes[i].child] = i;
    }
}

TEST(AdaptiveModel, RebuildHalvesCountsAndPlacesNewNodesBeforeEqualWeights) {
    SmallModel model;
    buildRebuildExample(model);
    ASSERT_EQ(modelInvariantFailure(model), "");
    ASSERT_EQ(codesOf(model, {10, 11, 12, S_END, S_ESC}),
              (std::map<int32_t, std::string>{
                  {10, "1"}, {11, "01"}, {12, "000"}, {S_END, "0010"}, {S_ESC, "0011"}}));

    // The halved leaves are 4, 2, 2, 1, 1. END and ESCAPE join to a 2 that goes before 11 and 12;
    // these two join to a 4 that goes before 10; then 10 and the first pair join to a 6, placed
    // before that 4. The root is 6 + 4 = 10, hence "00" for 10 and "010" for END.
    rebuildModel(model);
    EXPECT_EQ(model.nextFree, 9);
    EXPECT_EQ(model.nodes[0].weight, 10u);
    EXPECT_EQ(model.nodes[0].parent, -1);
    const std::vector<int32_t> leaves = {10, 11, 12, S_END, S_ESC};
    // Halving rounds up, as (weight + 1) / 2: 7 gives 4, 3 gives 2 and 1 stays 1, so a counted
    // leaf does not drop to zero.
    const std::vector<uint32_t> halved = {4, 2, 2, 1, 1};
    for (size_t i = 0; i < leaves.size(); ++i)
        EXPECT_EQ(model.nodes[model.leafIndex[leaves[i]]].weight, halved[i]) << leaves[i];
    EXPECT_EQ(codesOf(model, leaves),
              (std::map<int32_t, std::string>{
                  {10, "00"}, {S_END, "010"}, {S_ESC, "011"}, {11, "10"}, {12, "11"}}));
    EXPECT_EQ(modelInvariantFailure(model), "");
}

// A model whose only data symbol 5 has been counted until the root weighs
// rootWeight (END and ESCAPE weigh 1 each).
void countUntilRoot(SmallModel &model, uint32_t rootWeight) {
    initSmallModel(model);
    ASSERT_EQ(decodeAndUpdate(model, "1" "000101", 6), 5);
    // Each update adds one to the root, so the loop stops exactly at rootWeight. A rootWeight
    // above REBUILD_WEIGHT would never be reached, since the update that finds the root there
    // halves the counts first.
    while (model.nodes[0].weight < rootWeight)
        updateModel(model, 5);
    ASSERT_EQ(model.nodes[0].weight, rootWeight);
}

TEST(AdaptiveModel, RebuildHappensWhenTheRootIsFoundAtTheRebuildWeight) {
    SmallModel model;
    // The root is compared with the limit before the count is added: the next update finds
    // REBUILD_WEIGHT - 1 and raises it without a rebuild, and the one after it finds
    // REBUILD_WEIGHT and rebuilds.
    countUntilRoot(model, REBUILD_WEIGHT - 1);
    updateModel(model, 5);
    EXPECT_EQ(model.nodes[0].weight, REBUILD_WEIGHT) << "one below: no rebuild";
    EXPECT_EQ(model.nodes[model.leafIndex[5]].weight, REBUILD_WEIGHT - 2);

    updateModel(model, 5);
    // Halved first (36862 -> 18431, END and ESCAPE stay 1), then counted.
    EXPECT_EQ(model.nodes[model.leafIndex[5]].weight, 18432u);
    EXPECT_EQ(model.nodes[0].weight, 18434u);
    EXPECT_EQ(model.nodes[model.leafIndex[S_ESC]].weight, 1u);
    EXPECT_EQ(model.nodes[model.leafIndex[S_END]].weight, 1u);
    EXPECT_EQ(modelInvariantFailure(model), "");

    // A symbol at weight 2 halves to 1, one at 3 to 2.
    SmallModel other;
    initSmallModel(other);
    ASSERT_EQ(decodeAndUpdate(other, "1" "001001", 6), 9);
    updateModel(other, 9);
    updateModel(other, S_END);
    ASSERT_EQ(other.nodes[other.leafIndex[9]].weight, 2u);
    ASSERT_EQ(other.nodes[other.leafIndex[S_END]].weight, 2u);
    updateModel(other, 9);
    rebuildModel(other);
    EXPECT_EQ(other.nodes[other.leafIndex[9]].weight, 2u);
    EXPECT_EQ(other.nodes[other.leafIndex[S_END]].weight, 1u);
    EXPECT_EQ(other.nodes[other.leafIndex[S_ESC]].weight, 1u);
    EXPECT_EQ(other.nodes[0].weight, 4u);
    EXPECT_EQ(modelInvariantFailure(other), "");
}

// Escapes every data symbol once, in a shuffled order; then one more
// escape, whatever value it brings, is refused and leaves the model as it was.
template <int32_t N>
void fillAndRefuse(int32_t rawBits, int32_t expectedNextFree) {
    using Model = AdaptiveModel<N>;
    auto model = std::make_unique<Model>();
    initModel(*model);
    std::vector<int32_t> order(Model::END);
    std::iota(order.begin(), order.end(), 0);
    std::shuffle(order.begin(), order.end(), std::mt19937(N));
    for (int32_t s : order) {
        // ESCAPE's code is asked for anew in every round, because adding and counting a symbol can
        // move its leaf.
        const std::string text = codeOf(*model, Model::ESCAPE) + binary(static_cast<uint32_t>(s), rawBits);
        ASSERT_EQ(decodeAndUpdate(*model, text, rawBits), s);
        ASSERT_EQ(modelInvariantFailure(*model), "") << "after adding " << s;
    }
    EXPECT_EQ(model->nextFree, expectedNextFree);
    EXPECT_EQ(model->nextFree, Model::nodeCount);

    const auto before = std::make_unique<Model>(*model);
    // The values cover known symbols, END and ESCAPE themselves, and numbers outside the alphabet
    // on either side. The callback returns them directly, as raw bits could not express -1.
    for (int32_t value : {order.front(), order.back(), Model::END, Model::ESCAPE, Model::symbolCount,
                          -1}) {
        BitQueue queue{codeOf(*model, Model::ESCAPE)};
        const int32_t symbol =
            decodeSymbol(*model, [&] { return queue.next(); }, [&] { return value; });
        EXPECT_EQ(symbol, -1) << "escape bringing " << value;
        EXPECT_EQ(std::memcmp(before.get(), model.get(), sizeof(Model)), 0) << value;
    }
}

TEST(AdaptiveModel, SmallModelTakesAll64SymbolsAndRefusesAnotherEscape) {
    // Six raw bits cover 0 to 63. With END and ESCAPE there are 66 leaves, and a binary tree of 66
    // leaves has 2 * 66 - 1 = 131 nodes; each escape adds two to the initial three.
    fillAndRefuse<SmallModel::symbolCount>(6, 131);
}

TEST(AdaptiveModel, PairModelTakesAll188SymbolsAndRefusesAnotherEscape) {
    // The 188 data symbols need eight raw bits, and 190 leaves make 2 * 190 - 1 = 379 nodes.
    fillAndRefuse<PairModel::symbolCount>(8, 379);
}

TEST(AdaptiveModel, EscapeOfAKnownSymbolIsRefusedBeforeTheModelIsFull) {
    SmallModel model;
    initSmallModel(model);
    ASSERT_EQ(decodeAndUpdate(model, "1" "0111", 4), 7);
    const SmallModel before = model;
    // 7 is in the tree already, with just five nodes in use, so this refusal comes from the
    // duplicate and not from a lack of room.
    BitQueue queue{codeOf(model, S_ESC) + "0111"};
    EXPECT_EQ(decodeSymbol(model, [&] { return queue.next(); },
                           [&] { return static_cast<int32_t>(queue.raw(4)); }),
              -1);
    EXPECT_EQ(std::memcmp(&before, &model, sizeof(SmallModel)), 0);
}

// Symbol sources with skewed distributions over a model's alphabet.
struct Distribution {
    const char *name;
    double geometricRatio; // probability of each symbol relative to the one before
    int32_t endEvery;      // an END every so many symbols; 0: never
};

template <int32_t N>
void driveRandomSymbols(const Distribution &distribution, uint32_t seed, int32_t rawBits) {
    using Model = AdaptiveModel<N>;
    // The encoder's model is counted within encodeSymbol, since the loop below updates the
    // decoder's alone; the two have to stay in step for the codes to match.
    auto encoderModel = std::make_unique<Model>();
    auto decoderModel = std::make_unique<Model>();
    initModel(*encoderModel);
    initModel(*decoderModel);

    std::mt19937 random(seed);
    std::vector<double> weights;
    double w = 1.0;
    for (int32_t s = 0; s < Model::END; ++s, w *= distribution.geometricRatio)
        weights.push_back(w);
    std::discrete_distribution<int32_t> pick(weights.begin(), weights.end());
    // The alphabet is permuted so that frequent symbols are not simply the low ones.
    std::vector<int32_t> alphabet(Model::END);
    std::iota(alphabet.begin(), alphabet.end(), 0);
    std::shuffle(alphabet.begin(), alphabet.end(), random);

    int32_t rebuilds = 0;
    uint32_t lastRoot = 2;
    // The first rebuild comes after some 36,900 symbols and the later ones about 18,400 apart,
    // because a rebuild leaves the root near half its weight. So 100000 symbols are enough for the
    // three rebuilds expected at the end.
    for (int32_t i = 0; i < 100000; ++i) {
        // END is not in alphabet and is sent by the counter alone: with endEvery 97 at i = 0, 97,
        // 194. The test for 0 comes first and keeps the remainder from dividing by zero.
        const int32_t symbol = distribution.endEvery != 0 && i % distribution.endEvery == 0
                                   ? Model::END
                                   : alphabet[static_cast<size_t>(pick(random))];
        // A writer per symbol makes the length of this one code known, so the checks below show
        // that the decoder used exactly those bits.
        BitWriter out;
        encodeSymbol(*encoderModel, symbol, out, rawBits);
        const std::vector<uint8_t> bytes = out.bytes();
        size_t position = 0;
        auto nextBit = [&]() -> int32_t {
            if (position >= out.size()) {
                ADD_FAILURE() << "decoder read past the encoded symbol";
                return 0;
            }
            const int32_t bit = (bytes[position / 8] >> (7 - position % 8)) & 1;
            ++position;
            return bit;
        };
        const int32_t decoded = decodeSymbol(*decoderModel, nextBit, [&] {
            int32_t value = 0;
            for (int32_t b = 0; b < rawBits; ++b)
                value = value * 2 + nextBit();
            return value;
        });
        ASSERT_EQ(decoded, symbol) << distribution.name << ", symbol " << i;
        ASSERT_EQ(position, out.size()) << distribution.name << ", symbol " << i;
        updateModel(*decoderModel, decoded);
        const std::string failure = modelInvariantFailure(*decoderModel);
        ASSERT_EQ(failure, "") << distribution.name << ", after symbol " << i;
        // An update raises the root by one, so a lower root than last time means that a rebuild
        // took place in between.
        if (decoderModel->nodes[0].weight < lastRoot)
            ++rebuilds;
        lastRoot = decoderModel->nodes[0].weight;
    }
    EXPECT_EQ(std::memcmp(encoderModel.get(), decoderModel.get(), sizeof(Model)), 0);
    EXPECT_GE(rebuilds, 3) << distribution.name;
}

// With "steep" about half of the draws hit one symbol, which pushes the rare ones deep into the
// tree; with "nearly flat" the last of the 188 pair symbols still has about 0.39 of the first
// one's weight.
const Distribution distributions[] = {
    {"steep", 0.5, 0},
    {"gentle with ENDs", 0.93, 97},
    {"nearly flat", 0.995, 0},
};

TEST(AdaptiveModel, RandomSmallModelStreamsKeepTheInvariantsAndDecodeWhatWasEncoded) {
    uint32_t seed = 11;
    for (const Distribution &distribution : distributions)
        driveRandomSymbols<SmallModel::symbolCount>(distribution, seed++, 6);
}

TEST(AdaptiveModel, RandomPairModelStreamsKeepTheInvariantsAndDecodeWhatWasEncoded) {
    uint32_t seed = 71;
    for (const Distribution &distribution : distributions)
        driveRandomSymbols<PairModel::symbolCount>(distribution, seed++, 8);
}

} // namespace
} // namespace zorb
