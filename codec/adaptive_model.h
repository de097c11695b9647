// Adaptive Huffman models of the bitstream: every node carries a count and
// the tree stays in sibling order through node swaps. Each model starts
// knowing END and ESCAPE and learns a data symbol the first time it is
// escaped. The encoder keeps identical trees, so the order of nodes and
// every tie-break below are part of the file format.
#ifndef ZORB_CODEC_ADAPTIVE_MODEL_H
#define ZORB_CODEC_ADAPTIVE_MODEL_H

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zorb {

// When the root's count reaches this, counts are halved and the tree rebuilt.
inline constexpr uint32_t REBUILD_WEIGHT = 0x9000;

// Eight bytes a node, so that a walk or an update touches half the cache
// lines of 32-bit fields. Every weight fits 16 bits: the root outweighs
// every other node and never passes REBUILD_WEIGHT; weights are widened to
// 32 bits for all arithmetic. Indexes and symbols are below 379.
struct ModelNode {
    uint16_t weight;      // leaf: count of its symbol; internal: sum of children
    int16_t parent;       // -1 for the root
    uint16_t childIsLeaf; // non-zero for a leaf
    int16_t child;        // leaf: the symbol; internal: index of the first child
};

inline ModelNode makeNode(uint32_t weight, int32_t parent, int32_t childIsLeaf, int32_t child) {
    return ModelNode{static_cast<uint16_t>(weight), static_cast<int16_t>(parent),
                     static_cast<uint16_t>(childIsLeaf), static_cast<int16_t>(child)};
}

// One fixed-size record per model; N symbols: N - 2 data symbols, END, ESCAPE.
template <int32_t N>
struct AdaptiveModel {
    static constexpr int32_t symbolCount = N;
    static constexpr int32_t END = N - 2;
    static constexpr int32_t ESCAPE = N - 1;
    static constexpr int32_t nodeCount = 2 * N - 1;

    int16_t leafIndex[N]; // node of each symbol's leaf, -1 while it has none
    int32_t nextFree;     // nodes 0 .. nextFree-1 form the tree
    // Stands right before node 0, so that the decoder's climb can compare
    // every node with its left neighbour, the root included; the decoder
    // gives it a weight that no count reaches, so that the root never
    // looks like a node to swap.
    ModelNode beforeRoot;
    ModelNode nodes[2 * N - 1];
};

using SmallModel = AdaptiveModel<66>;
using PairModel = AdaptiveModel<190>;

// The initial tree: root over END (bit 0) and ESCAPE (bit 1).
template <int32_t N>
void initModel(AdaptiveModel<N> &model) {
    for (int32_t s = 0; s < N; ++s)
        model.leafIndex[s] = -1;
    model.nextFree = 3;
    model.beforeRoot = makeNode(0, -1, 0, 0);
    model.nodes[0] = makeNode(2, -1, 0, 1);
    model.nodes[1] = makeNode(1, 0, 1, AdaptiveModel<N>::END);
    model.nodes[2] = makeNode(1, 0, 1, AdaptiveModel<N>::ESCAPE);
    model.leafIndex[AdaptiveModel<N>::END] = 1;
    model.leafIndex[AdaptiveModel<N>::ESCAPE] = 2;
}

inline void initSmallModel(SmallModel &model) { initModel(model); }
inline void initPairModel(PairModel &model) { initModel(model); }

// A symbol that may join the model by escape: a data symbol without a leaf.
// Anything else cannot come from a conforming stream.
template <int32_t N>
bool canAddSymbol(const AdaptiveModel<N> &model, int32_t symbol) {
    return symbol >= 0 && symbol < AdaptiveModel<N>::END &&
           model.leafIndex[symbol] == -1 &&
           model.nextFree + 2 <= AdaptiveModel<N>::nodeCount;
}

// Splits the last, lightest node (always a leaf): the old leaf moves one
// level down and the new symbol's leaf, of weight 0, becomes its sibling.
// The caller has checked canAddSymbol.
template <int32_t N>
void addSymbol(AdaptiveModel<N> &model, int32_t symbol) {
    const int32_t last = model.nextFree - 1;
    const int32_t moved = model.nextFree;
    model.nextFree += 2;
    model.nodes[moved] = model.nodes[last];
    model.nodes[moved].parent = static_cast<int16_t>(last);
    model.leafIndex[model.nodes[moved].child] = static_cast<int16_t>(moved);
    model.nodes[last].childIsLeaf = 0;
    model.nodes[last].child = static_cast<int16_t>(moved);
    model.nodes[moved + 1] = makeNode(0, last, 1, symbol);
    model.leafIndex[symbol] = static_cast<int16_t>(moved + 1);
}

// Points what the contents of a node (a leaf or not, child) refer to at
// position `to`: the leaf's symbol, or both children. Swaps meet leaves and
// internal nodes in no foreseeable order, so the place is chosen by
// arithmetic rather than a branch, and a leaf's entry is written twice.
template <int32_t N>
inline void pointContentsAt(AdaptiveModel<N> &model, bool leaf, int32_t child, int16_t to) {
    using Model = AdaptiveModel<N>;
    const size_t index = static_cast<uint16_t>(child);
    const size_t leafEntry = offsetof(Model, leafIndex) + index * sizeof(int16_t);
    const size_t childParent = offsetof(Model, nodes) + index * sizeof(ModelNode) + offsetof(ModelNode, parent);
    const size_t first = childParent + size_t{leaf} * (leafEntry - childParent);
    const size_t second = first + sizeof(ModelNode) - size_t{leaf} * sizeof(ModelNode);
    unsigned char *base = reinterpret_cast<unsigned char *>(&model);
    std::memcpy(base + first, &to, sizeof to);
    std::memcpy(base + second, &to, sizeof to);
}

// Exchanges the contents of two nodes; parent links stay with the positions.
template <int32_t N>
void swapNodes(AdaptiveModel<N> &model, int32_t i, int32_t j) {
    ModelNode &a = model.nodes[i];
    ModelNode &b = model.nodes[j];
    pointContentsAt(model, a.childIsLeaf != 0, a.child, static_cast<int16_t>(j));
    pointContentsAt(model, b.childIsLeaf != 0, b.child, static_cast<int16_t>(i));
    const ModelNode saved = a;
    a.weight = b.weight;
    a.childIsLeaf = b.childIsLeaf;
    a.child = b.child;
    b.weight = saved.weight;
    b.childIsLeaf = saved.childIsLeaf;
    b.child = saved.child;
}

// Halves every count (rounding up) and rebuilds the tree bottom-up in place.
template <int32_t N>
void rebuildModel(AdaptiveModel<N> &model) {
    ModelNode *nodes = model.nodes;
    const int32_t used = model.nextFree;

    // Gather the leaves at the end, in their previous relative order.
    int32_t j = used - 1;
    for (int32_t i = used - 1; i >= 0; --i) {
        if (nodes[i].childIsLeaf) {
            nodes[j] = nodes[i];
            nodes[j].weight = static_cast<uint16_t>((nodes[j].weight + 1u) / 2);
            --j;
        }
    }

    // Build the internal nodes from the bottom pair upwards; each new node
    // goes after every heavier node and before every node of equal weight.
    for (int32_t k = used - 2; j >= 0; k -= 2, --j) {
        const uint32_t w = uint32_t{nodes[k].weight} + nodes[k + 1].weight;
        int32_t p = j + 1;
        while (nodes[p].weight > w)
            ++p;
        --p;
        for (int32_t m = j; m < p; ++m)
            nodes[m] = nodes[m + 1];
        nodes[p].weight = static_cast<uint16_t>(w);
        nodes[p].childIsLeaf = 0;
        nodes[p].child = static_cast<int16_t>(k);
    }

    // Fix the links; the root keeps its parent of -1.
    for (int32_t i = used - 1; i >= 0; --i) {
        if (nodes[i].childIsLeaf) {
            model.leafIndex[nodes[i].child] = static_cast<int16_t>(i);
        } else {
            nodes[nodes[i].child].parent = static_cast<int16_t>(i);
            nodes[nodes[i].child + 1].parent = static_cast<int16_t>(i);
        }
    }
}

// The lowest t in 1 .. x - 1 such that nodes t .. x - 1 all weigh less
// than w, where node x has just been counted up to w and its left
// neighbour weighs less than w: the first node of x's old weight group.
// Weights left of x never increase, so the nodes below w form one run
// ending at x - 1, and it never takes in the root, which outweighs the
// rest. Most runs are short, and their lengths follow no pattern that
// branches could learn, so the lighter of the next four nodes, then of the
// four and the eight after, are counted rather than stepped over (with no
// bound to test while they lie clear of the root); a run longer than that
// is measured by doubling steps to the left and a binary search, without
// visiting every node of a long group.
inline int32_t swapTarget(const ModelNode *nodes, int32_t x, uint32_t w) {
    const ModelNode *below = nodes + x - 1; // known to weigh less than w
    if (x <= 9) {
        while (below - nodes > 1 && below[-1].weight < w)
            --below;
        return static_cast<int32_t>(below - nodes);
    }
    int32_t lighter = 0;
    for (int32_t i = 1; i <= 4; ++i)
        lighter += below[-i].weight < w;
    if (lighter < 4)
        return x - 1 - lighter;
    for (int32_t i = 5; i <= 8; ++i)
        lighter += below[-i].weight < w;
    if (lighter < 8)
        return x - 1 - lighter;
    if (x > 17) {
        for (int32_t i = 9; i <= 16; ++i)
            lighter += below[-i].weight < w;
        if (lighter < 16)
            return x - 1 - lighter;
    }
    int32_t first = x - 1 - lighter;
    int32_t atLeast = 0;   // known to weigh at least w, or the root (never a target)
    for (int32_t step = 1;; step <<= 1) {
        const int32_t probe = first - step;
        if (probe <= 0)
            break;
        if (nodes[probe].weight >= w) {
            atLeast = probe;
            break;
        }
        first = probe;
    }
    // The first node below w lies in atLeast + 1 .. first.
    int32_t low = atLeast + 1;
    while (low < first) {
        const int32_t middle = low + (first - low) / 2;
        if (nodes[middle].weight < w)
            first = middle;
        else
            low = middle + 1;
    }
    return first;
}

// What an update reports to a model's companion structures (the decoder's
// tables): each swap of two nodes, and a rebuild. The plain models of the
// encoder have none.
struct NoModelObserver {
    void swapped(int32_t, int32_t) {}
    void rebuilt() {}
};

// Counts one occurrence of a symbol that has a leaf.
template <int32_t N, typename Observer>
void updateModel(AdaptiveModel<N> &model, int32_t symbol, Observer &&observer) {
    ModelNode *nodes = model.nodes;
    if (nodes[0].weight == REBUILD_WEIGHT) {
        rebuildModel(model);
        observer.rebuilt();
    }
    const int32_t leaf = model.leafIndex[symbol];
    if (leaf < 0)
        return;
    // Below the root. A node whose left neighbour still weighs at least w
    // stays in place, which is the common case; the root (node 0) is never
    // a swap target, and a child of the root never needs one, since the
    // root outweighs it by its sibling's weight, at least 1.
    ModelNode *node = nodes + leaf;
    while (node != nodes) {
        const uint32_t w = ++node->weight;
        if (node[-1].weight < w) {
            const int32_t x = static_cast<int32_t>(node - nodes);
            const int32_t t = swapTarget(nodes, x, w);
            swapNodes(model, x, t);
            observer.swapped(x, t);
            node = nodes + t;
        }
        node = nodes + static_cast<uint16_t>(node->parent); // not the root: parent >= 0
    }
    ++nodes[0].weight;
}

template <int32_t N>
void updateModel(AdaptiveModel<N> &model, int32_t symbol) {
    updateModel(model, symbol, NoModelObserver{});
}

} // namespace zorb

#endif
