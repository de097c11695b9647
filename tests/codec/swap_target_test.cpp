// updateModel finds the first node of the counted node's old weight group
// by single steps, then by doubling steps and a binary search; it must land
// where the plain scan to the left lands, for groups of every length.
#include <gtest/gtest.h>

#include <random>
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

} // namespace
} // namespace zorb
