// Looks at an adaptive model from the outside: the code of each symbol as
// read off the tree (leaf to root, reversed), the structural invariants
// that must hold after every operation, a test-only encoder that writes a
// symbol with the same model functions the decoder uses, and the plain
// one-bit-per-level decode.
#ifndef ZORB_TESTS_MODEL_INSPECTION_H
#define ZORB_TESTS_MODEL_INSPECTION_H

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "bit_writer.h"
#include "codec/adaptive_model.h"

namespace zorb::testing {

// The bits that lead from the root to the symbol's leaf, as text; "-" when
// the symbol has no leaf.
template <int32_t N>
std::string codeOf(const AdaptiveModel<N> &model, int32_t symbol) {
    int32_t x = model.leafIndex[symbol];
    if (x < 0)
        return "-";
    std::string code;
    // Up to the root, node 0 (a decoder's model links its root to the
    // climb's sink rather than to no parent).
    for (int32_t guard = 0; x != 0 && guard < N * 2; ++guard) {
        const int32_t parent = model.nodes[x].parent;
        code.push_back(x == model.nodes[parent].child ? '0' : '1');
        x = parent;
    }
    std::reverse(code.begin(), code.end());
    return code;
}

// The weights of nodes 0 .. nextFree - 1.
template <int32_t N>
std::vector<uint32_t> nodeWeights(const AdaptiveModel<N> &model) {
    std::vector<uint32_t> weights;
    for (int32_t i = 0; i < model.nextFree; ++i)
        weights.push_back(model.nodes[i].weight);
    return weights;
}

// Empty when every invariant holds, else a description of the first broken one.
template <int32_t N>
std::string modelInvariantFailure(const AdaptiveModel<N> &model) {
    using Model = AdaptiveModel<N>;
    std::ostringstream why;
    const int32_t used = model.nextFree;
    if (used < 3 || used > Model::nodeCount || used % 2 == 0) {
        why << "nextFree " << used;
        return why.str();
    }
    if (model.nodes[0].parent != -1)
        return "root has a parent";
    if (model.nodes[0].weight > REBUILD_WEIGHT) {
        why << "root weight " << model.nodes[0].weight;
        return why.str();
    }
    std::vector<int32_t> referenced(static_cast<size_t>(used), 0);
    int32_t leaves = 0;
    for (int32_t i = 0; i < used; ++i) {
        const ModelNode &node = model.nodes[i];
        if (i > 0 && model.nodes[i - 1].weight < node.weight) {
            why << "sibling order broken at node " << i;
            return why.str();
        }
        if (node.childIsLeaf) {
            ++leaves;
            if (node.child < 0 || node.child >= N || model.leafIndex[node.child] != i) {
                why << "leaf " << i << " and leafIndex disagree";
                return why.str();
            }
            continue;
        }
        const int32_t c = node.child;
        if (c <= i || c % 2 == 0 || c + 1 >= used) {
            why << "node " << i << " has children at " << c;
            return why.str();
        }
        if (model.nodes[c].parent != i || model.nodes[c + 1].parent != i) {
            why << "children of node " << i << " point elsewhere";
            return why.str();
        }
        if (node.weight != model.nodes[c].weight + model.nodes[c + 1].weight) {
            why << "node " << i << " weight is not the sum of its children";
            return why.str();
        }
        ++referenced[static_cast<size_t>(c)];
        ++referenced[static_cast<size_t>(c + 1)];
    }
    for (int32_t i = 1; i < used; ++i)
        if (referenced[static_cast<size_t>(i)] != 1) {
            why << "node " << i << " is a child " << referenced[static_cast<size_t>(i)] << " times";
            return why.str();
        }
    if (leaves != (used + 1) / 2)
        return "leaf count does not match nextFree";
    int32_t indexed = 0;
    for (int32_t s = 0; s < N; ++s) {
        const int32_t x = model.leafIndex[s];
        if (x == -1)
            continue;
        ++indexed;
        if (x < 0 || x >= used || !model.nodes[x].childIsLeaf || model.nodes[x].child != s) {
            why << "leafIndex of symbol " << s << " is " << x;
            return why.str();
        }
    }
    if (indexed != leaves)
        return "leafIndex holds more symbols than the tree";
    const int32_t escape = model.leafIndex[Model::ESCAPE];
    if (escape < 0 || model.nodes[escape].weight != 1)
        return "ESCAPE weight is not 1";
    return "";
}

// Writes symbol with the model: its code when it has a leaf, otherwise the
// code of ESCAPE and whatever writeEscape writes, after which the symbol is
// added. Then the model is updated, as the decoder does after decoding it.
template <int32_t N>
void encodeSymbol(AdaptiveModel<N> &model, int32_t symbol, BitWriter &out,
                  const std::function<void()> &writeEscape) {
    if (symbol < 0 || symbol >= N) {
        std::fprintf(stderr, "test encoder: symbol %d is outside the model\n", symbol);
        std::abort();
    }
    if (model.leafIndex[symbol] == -1) {
        out.code(codeOf(model, AdaptiveModel<N>::ESCAPE));
        writeEscape();
        addSymbol(model, symbol);
    } else {
        out.code(codeOf(model, symbol));
    }
    updateModel(model, symbol);
}

// The same for a model whose escape brings rawBits raw bits.
template <int32_t N>
void encodeSymbol(AdaptiveModel<N> &model, int32_t symbol, BitWriter &out, int32_t rawBits) {
    encodeSymbol(model, symbol, out, [&] { out.bits(static_cast<uint32_t>(symbol), rawBits); });
}

// The plain decode of one symbol, for tests of the models themselves (the
// decoder walks through its decode tables, codec/tree_walk.h).
// Walks the tree from the root, one bit per level. When the walk reaches
// ESCAPE, escapeValue() brings the new symbol's value, which joins the
// model. Returns the symbol, or -1 when an escape brings a value that
// cannot join (the decode then ends as invalid data).
template <int32_t N, typename BitSource, typename EscapeRule>
int32_t decodeSymbol(AdaptiveModel<N> &model, BitSource &&readBit,
                     EscapeRule &&escapeValue) {
    const ModelNode *nodes = model.nodes;
    int32_t x = 0;
    while (!nodes[x].childIsLeaf)
        x = nodes[x].child + readBit();
    const int32_t symbol = nodes[x].child;
    if (symbol != AdaptiveModel<N>::ESCAPE)
        return symbol;
    const int32_t value = escapeValue();
    if (!canAddSymbol(model, value))
        return -1;
    addSymbol(model, value);
    return value;
}

} // namespace zorb::testing

#endif
