// The two halves of a swap. updateModel finds the first node of the
// counted node's old weight group by single steps, then by counting the
// lighter of the next nodes, doubling steps and a binary search; it must
// land where the plain scan to the left lands, for groups of every length.
// swapNodes picks the links to rewrite by arithmetic on the model's layout;
// it must leave every byte as the plain field-by-field exchange does, for
// leaves and internal nodes in both kinds of model.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "codec/adaptive_model.h"

namespace zorb {
namespace {

int32_t plainSwapTarget(const std::vector<ModelNode> &nodes, int32_t x, uint32_t w) {
    int32_t t = x;
    while (t > 0 && nodes[t - 1].weight < w)
        --t;
    return t;
}

TEST(SwapTarget, MatchesTheScanToTheLeft) {
    std::mt19937 random(3);
    for (int trial = 0; trial < 300; ++trial) {
        // Non-increasing weights in groups of random length, as a model in
        // sibling order has them; long groups of 1s like a model full of
        // new symbols.
        std::vector<ModelNode> nodes;
        uint32_t weight = 2000 + random() % 50;
        const int32_t count = 3 + static_cast<int32_t>(random() % 377);
        while (static_cast<int32_t>(nodes.size()) < count) {
            const uint32_t group = 1 + random() % (trial % 3 == 0 ? 120 : 6);
            for (uint32_t i = 0; i < group && static_cast<int32_t>(nodes.size()) < count; ++i)
                nodes.push_back(makeNode(weight, -1, 1, 0));
            weight = weight > 1 ? weight - 1 - random() % std::min<uint32_t>(weight - 1, 3) : 1;
        }
        nodes[0].weight += 1000; // the root outweighs every other node
        for (int32_t x = 1; x < count; ++x) {
            std::vector<ModelNode> counted = nodes;
            const uint32_t w = ++counted[x].weight;
            if (counted[x - 1].weight >= w)
                continue; // no swap due
            ASSERT_EQ(swapTarget(counted.data(), x, w), plainSwapTarget(counted, x, w))
                << "trial " << trial << " x " << x;
        }
    }
}

template <int32_t N>
void plainSwapNodes(AdaptiveModel<N> &model, int32_t i, int32_t j) {
    ModelNode &a = model.nodes[i];
    ModelNode &b = model.nodes[j];
    if (a.childIsLeaf) {
        model.leafIndex[a.child] = static_cast<int16_t>(j);
    } else {
        model.nodes[a.child].parent = static_cast<int16_t>(j);
        model.nodes[a.child + 1].parent = static_cast<int16_t>(j);
    }
    if (b.childIsLeaf) {
        model.leafIndex[b.child] = static_cast<int16_t>(i);
    } else {
        model.nodes[b.child].parent = static_cast<int16_t>(i);
        model.nodes[b.child + 1].parent = static_cast<int16_t>(i);
    }
    std::swap(a.weight, b.weight);
    std::swap(a.childIsLeaf, b.childIsLeaf);
    std::swap(a.child, b.child);
}

// Every pair of nodes of a full model (leaves of low and high symbols,
// internal nodes near the root and at the end), swapped both ways.
template <int32_t N>
void expectSwapsLikeThePlainExchange() {
    using Model = AdaptiveModel<N>;
    auto grown = std::make_unique<Model>();
    initModel(*grown);
    std::mt19937 random(N);
    for (int32_t s = 0; s < Model::END; ++s) {
        addSymbol(*grown, s); // counted at once, as every decode does
        for (uint32_t c = 1 + random() % 5; c > 0; --c)
            updateModel(*grown, s);
    }
    auto fast = std::make_unique<Model>();
    auto plain = std::make_unique<Model>();
    for (int32_t i = 0; i < grown->nextFree; ++i) {
        for (int32_t j = 0; j < grown->nextFree; ++j) {
            if (i == j)
                continue;
            *fast = *grown;
            *plain = *grown;
            swapNodes(*fast, i, j);
            plainSwapNodes(*plain, i, j);
            ASSERT_EQ(std::memcmp(fast.get(), plain.get(), sizeof(Model)), 0) << "nodes " << i << " and " << j;
        }
    }
}

TEST(SwapNodes, LeavesTheModelAsTheFieldByFieldExchangeDoes) {
    expectSwapsLikeThePlainExchange<66>();
    expectSwapsLikeThePlainExchange<190>();
}

} // namespace
} // namespace zorb
