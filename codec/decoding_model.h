// The decoder's models: an adaptive model's tree with a decode table over
// the next few bits, kept in the model's own block. Entry b of the table is
// where a walk from the root that reads the bits of b (most significant
// first) stops: at a leaf after `used` bits, or at the node it reaches after
// all of them, from which the walk goes on bit by bit. The entries are
// kept exact as the tree changes: only a change of a node's contents
// changes the walks through that node, so a swap refills the entries under
// its two nodes (unless both are leaves: entries name positions, and a
// position keeps its code through a swap, so exchanging two leaves changes
// no walk), a new symbol those under the leaf it splits, and a rebuild the
// whole table. Most swaps above the table's depth are of two nodes at one
// depth: the walks into each node's contents are then the walks they were,
// from the other position, so the two nodes' entries change places, and
// only a leaf's, which name its position, are written anew. A node deeper
// than the table's bits has no entries of its own; one exactly that deep is
// named as the node to continue from, whatever it holds, so neither needs a
// refill.
#ifndef ZORB_CODEC_DECODING_MODEL_H
#define ZORB_CODEC_DECODING_MODEL_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "codec/adaptive_model.h"

namespace zorb {

// Bits a table looks ahead. Deeper tables resolve more of each walk, so
// fewer walks go on bit by bit with an exit the data decides, but cost
// more refills when nodes near the root swap, which is frequent while a
// model is young, and longer fixed climbs. Timed over the corpus, 5 bits
// did best for both kinds of model (4 to 6 bits measured for each).
template <int32_t N>
inline constexpr int32_t decodeTableBits = 5;

// Entry: the node the walk stops at, shifted left by 4, and the bits it used.
inline constexpr uint32_t TABLE_USED_BITS = 4;
inline constexpr uint32_t TABLE_USED_MASK = (1u << TABLE_USED_BITS) - 1;

// Entry of place: a node's code and depth when it lies above the table's
// depth, PLACE_DEEP when it lies at that depth or below.
inline constexpr uint16_t PLACE_DEEP = 0xFFFF;
inline constexpr uint32_t PLACE_DEPTH_SHIFT = 12;
inline constexpr uint32_t PLACE_CODE_MASK = (1u << PLACE_DEPTH_SHIFT) - 1;

template <int32_t N>
struct DecodingModel : AdaptiveModel<N> {
    static constexpr int32_t tableBits = decodeTableBits<N>;
    static_assert(tableBits >= 1 && tableBits <= 12);
    // The two nodes that follow the tree, at indexes 2N - 1 and 2N, for the
    // update's climb: the sink is the root's parent and its own, so that a
    // climb of a fixed number of steps goes on there, counting nothing that
    // matters, once it has counted the root; the guard before it, like
    // beforeRoot before the root, outweighs every count, so that no step at
    // the root or at the sink looks like a swap.
    ModelNode climbEnd[2];
    static constexpr int32_t climbSink = 2 * N;
    uint16_t table[1 << tableBits];
    // Where each node lies, so that a swap of two deep nodes, the common
    // case, costs two loads; kept for nodes 0 .. nextFree - 1.
    uint16_t place[2 * N - 1];
};

// Heavier than any count: the weight of the climb's guards.
inline constexpr uint16_t CLIMB_GUARD_WEIGHT = 0xFFFF;
static_assert(CLIMB_GUARD_WEIGHT > REBUILD_WEIGHT);

using SmallDecodingModel = DecodingModel<66>;
using PairDecodingModel = DecodingModel<190>;

// The plain operations would change the tree behind the table's back.
template <int32_t N> void updateModel(DecodingModel<N> &, int32_t) = delete;
template <int32_t N> void addSymbol(DecodingModel<N> &, int32_t) = delete;
template <int32_t N> void rebuildModel(DecodingModel<N> &) = delete;

namespace detail {

// Marks the nodes under node, which lies deep, as deep; a node already so
// marked has every node under it marked too.
template <int32_t N>
void markDeepUnder(DecodingModel<N> &model, int32_t node) {
    const ModelNode &n = model.nodes[node];
    if (n.childIsLeaf)
        return;
    for (int32_t c = n.child; c <= n.child + 1; ++c) {
        if (model.place[c] != PLACE_DEEP) {
            model.place[c] = PLACE_DEEP;
            markDeepUnder(model, c);
        }
    }
}

// Sets count entries from first to entry: a power of two, at least two,
// aligned to their count, so set as whole words.
inline void setEntries(uint16_t *first, uint32_t count, uint16_t entry) {
    unsigned char *bytes = reinterpret_cast<unsigned char *>(first);
    if (count == 2) {
        const uint32_t pair = entry * 0x00010001u;
        std::memcpy(bytes, &pair, sizeof pair);
        return;
    }
    const uint64_t four = entry * 0x0001000100010001ull;
    for (uint32_t i = 0; i < count * sizeof(uint16_t); i += sizeof four)
        std::memcpy(bytes + i, &four, sizeof four);
}

// Sets the entries whose bits begin with code (depth bits) to the walks
// from node, which that code reaches, and the places of the nodes on them.
template <int32_t N>
void fillTableUnder(DecodingModel<N> &model, int32_t node, uint32_t code, int32_t depth) {
    constexpr int32_t bits = DecodingModel<N>::tableBits;
    const ModelNode &n = model.nodes[node];
    if (depth == bits) {
        model.table[code] = static_cast<uint16_t>((static_cast<uint32_t>(node) << TABLE_USED_BITS) |
                                                  static_cast<uint32_t>(bits));
        model.place[node] = PLACE_DEEP;
        markDeepUnder(model, node);
        return;
    }
    model.place[node] = static_cast<uint16_t>((static_cast<uint32_t>(depth) << PLACE_DEPTH_SHIFT) | code);
    if (n.childIsLeaf) {
        // The root is never a leaf. Said, so that the compiler bounds the
        // entries below.
        if (depth == 0)
            __builtin_unreachable();
        // The entries of a leaf above the table's depth.
        setEntries(model.table + (code << (bits - depth)), 1u << (bits - depth),
                   static_cast<uint16_t>((static_cast<uint32_t>(node) << TABLE_USED_BITS) |
                                         static_cast<uint32_t>(depth)));
        return;
    }
    fillTableUnder(model, n.child, code << 1, depth + 1);
    fillTableUnder(model, n.child + 1, (code << 1) | 1, depth + 1);
}

// After the contents of node changed: refills its entries when it lies
// above the table's depth, else marks what now hangs under it as deep.
template <int32_t N>
inline void repairTableUnder(DecodingModel<N> &model, int32_t node) {
    const uint32_t place = model.place[node];
    if (place == PLACE_DEEP) {
        markDeepUnder(model, node);
        return;
    }
    fillTableUnder(model, node, place & PLACE_CODE_MASK,
                   static_cast<int32_t>(place >> PLACE_DEPTH_SHIFT));
}

// Copies count entries (a power of two, at least two) from `from` to `to`,
// and the other way too when `exchange` is set; a few words, not worth a
// call.
inline void moveEntries(uint16_t *to, uint16_t *from, uint32_t count, bool exchange) {
    unsigned char *a = reinterpret_cast<unsigned char *>(to);
    unsigned char *b = reinterpret_cast<unsigned char *>(from);
    for (uint32_t i = 0; i < count * sizeof(uint16_t); i += sizeof(uint32_t)) {
        uint32_t atA, atB;
        std::memcpy(&atA, a + i, sizeof atA);
        std::memcpy(&atB, b + i, sizeof atB);
        std::memcpy(a + i, &atB, sizeof atB);
        if (exchange)
            std::memcpy(b + i, &atA, sizeof atA);
    }
}

// The nodes under node, which lies depth bits down, whose code changed by
// flip: those above the table's depth take the change at their own depth.
template <int32_t N>
void recodeUnder(DecodingModel<N> &model, int32_t node, int32_t depth, uint32_t flip) {
    const ModelNode &n = model.nodes[node];
    if (n.childIsLeaf || depth + 1 >= DecodingModel<N>::tableBits)
        return;
    flip <<= 1;
    for (int32_t c = n.child; c <= n.child + 1; ++c) {
        model.place[c] = static_cast<uint16_t>(model.place[c] ^ flip);
        recodeUnder(model, c, depth + 1, flip);
    }
}

// The repair after a swap of nodes x and t that lie at one depth above the
// table's and are not both leaves. The walks into each node's contents are
// what they were, from the other position, so the entries move with the
// contents, and the codes of the nodes under them change by the difference
// of the two positions' codes; a leaf's entries name its position, so
// those are written anew.
template <int32_t N>
void exchangeEntriesAtDepth(DecodingModel<N> &model, int32_t x, int32_t t, uint32_t place) {
    constexpr int32_t bits = DecodingModel<N>::tableBits;
    const int32_t depth = static_cast<int32_t>(place >> PLACE_DEPTH_SHIFT);
    const uint32_t codeAtX = place & PLACE_CODE_MASK;
    const uint32_t codeAtT = model.place[t] & PLACE_CODE_MASK;
    const uint32_t count = 1u << (bits - depth);
    uint16_t *atX = model.table + (codeAtX << (bits - depth));
    uint16_t *atT = model.table + (codeAtT << (bits - depth));
    const bool leafAtX = model.nodes[x].childIsLeaf != 0;
    const bool leafAtT = model.nodes[t].childIsLeaf != 0;
    if (!leafAtX && !leafAtT) {
        moveEntries(atX, atT, count, true);
    } else {
        const int32_t leaf = leafAtX ? x : t;
        uint16_t *leafEntries = leafAtX ? atX : atT;
        moveEntries(leafAtX ? atT : atX, leafEntries, count, false);
        setEntries(leafEntries, count,
                   static_cast<uint16_t>((static_cast<uint32_t>(leaf) << TABLE_USED_BITS) |
                                         static_cast<uint32_t>(depth)));
    }
    // Nodes one level above the table's depth have only deep nodes under them.
    if (depth + 1 < bits) {
        const uint32_t flip = codeAtX ^ codeAtT;
        recodeUnder(model, x, depth, flip);
        recodeUnder(model, t, depth, flip);
    }
}

template <int32_t N>
void rebuildTable(DecodingModel<N> &model) {
    for (int32_t i = 0; i < model.nextFree; ++i)
        model.place[i] = PLACE_DEEP;
    fillTableUnder(model, 0, 0, 0);
}

// The node record before node: for the root beforeRoot, for the climb's
// sink its guard, else the tree's node to the left.
inline const ModelNode &leftNeighbour(const ModelNode *node) {
    return *reinterpret_cast<const ModelNode *>(reinterpret_cast<const unsigned char *>(node) - sizeof(ModelNode));
}

// The table repair after a swap of nodes x and t that are not both deep;
// returns t. Two nodes at one depth above the table's take each other's
// entries; any other pair is refilled. Apart from the swap, which seldom
// needs it, so that the swap keeps no registers of its caller's to save.
// An exchange of two leaves needs none: a quarter of the repairs in the
// small models.
template <int32_t N>
[[gnu::noinline]] int32_t repairAfterSwap(DecodingModel<N> &model, int32_t x, int32_t t) {
    if (model.nodes[x].childIsLeaf && model.nodes[t].childIsLeaf)
        return t;
    const uint32_t place = model.place[x];
    if (place != PLACE_DEEP && (place >> PLACE_DEPTH_SHIFT) == (model.place[t] >> PLACE_DEPTH_SHIFT)) {
        exchangeEntriesAtDepth(model, x, t, place);
        return t;
    }
    repairTableUnder(model, x);
    repairTableUnder(model, t);
    return t;
}

// The rare steps of an update, out of line so that the common climb stays
// small enough to inline into every decode: the swap of node x, just
// counted up to w, with the first node of its old weight group (returns
// where x's contents went), and a rebuild (returns where the leaf went).
template <int32_t N>
[[gnu::noinline]] int32_t swapCountedNode(DecodingModel<N> &model, int32_t x, uint32_t w) {
    const int32_t t = swapTarget(model.nodes, x, w);
    swapNodes(static_cast<AdaptiveModel<N> &>(model), x, t);
    // Two deep nodes keep every walk the table holds: their contents,
    // and all that hangs under them, were deep and stay deep.
    if (__builtin_expect((model.place[x] & model.place[t]) != PLACE_DEEP, 0))
        return repairAfterSwap(model, x, t);
    return t;
}

template <int32_t N>
[[gnu::noinline]] int32_t rebuildBeforeCount(DecodingModel<N> &model, int32_t leaf) {
    const int32_t symbol = model.nodes[leaf].child;
    rebuildModel(static_cast<AdaptiveModel<N> &>(model));
    rebuildTable(model);
    return model.leafIndex[symbol];
}

} // namespace detail

template <int32_t N>
void initDecodingModel(DecodingModel<N> &model) {
    // The tree's nodes end the plain model, so that climbEnd follows them.
    static_assert(sizeof(AdaptiveModel<N>) ==
                  offsetof(AdaptiveModel<N>, nodes) + sizeof(ModelNode) * AdaptiveModel<N>::nodeCount);
    initModel(static_cast<AdaptiveModel<N> &>(model));
    // No rebuild, swap or new symbol ever writes the root's parent.
    model.nodes[0].parent = static_cast<int16_t>(DecodingModel<N>::climbSink);
    model.beforeRoot.weight = CLIMB_GUARD_WEIGHT;
    model.climbEnd[0] = makeNode(CLIMB_GUARD_WEIGHT, -1, 0, 0);
    model.climbEnd[1] = makeNode(0, DecodingModel<N>::climbSink, 0, 0);
    detail::rebuildTable(model);
}

inline void initSmallModel(SmallDecodingModel &model) { initDecodingModel(model); }
inline void initPairModel(PairDecodingModel &model) { initDecodingModel(model); }

// addSymbol, with the entries under the split leaf refilled.
template <int32_t N>
void addDecodedSymbol(DecodingModel<N> &model, int32_t symbol) {
    const int32_t split = model.nextFree - 1;
    addSymbol(static_cast<AdaptiveModel<N> &>(model), symbol);
    model.place[split + 1] = PLACE_DEEP; // the two new nodes, until placed
    model.place[split + 2] = PLACE_DEEP;
    detail::repairTableUnder(model, split);
}

// updateModel for the symbol of the leaf at node `leaf` (which a walk has
// just reached), with the entries under every swapped node refilled and
// the whole table after a rebuild. A node whose left neighbour still
// weighs at least its new count stays in place, the common case; the root,
// whose left neighbour is a guard, never swaps, and the climb ends past it,
// at the sink.
template <int32_t N>
inline void countLeaf(DecodingModel<N> &model, int32_t leaf) {
    static_assert(offsetof(AdaptiveModel<N>, nodes) == offsetof(AdaptiveModel<N>, beforeRoot) + sizeof(ModelNode),
                  "beforeRoot must be the root's left neighbour");
    ModelNode *nodes = model.nodes;
    if (__builtin_expect(nodes[0].weight == REBUILD_WEIGHT, 0))
        leaf = detail::rebuildBeforeCount(model, leaf);
    ModelNode *const sink = nodes + DecodingModel<N>::climbSink;
    ModelNode *node = nodes + leaf;
    do {
        const uint32_t w = ++node->weight;
        if (__builtin_expect(detail::leftNeighbour(node).weight < w, 0))
            node = nodes + detail::swapCountedNode(model, static_cast<int32_t>(node - nodes), w);
        node = nodes + static_cast<uint16_t>(node->parent);
    } while (node != sink);
}

namespace detail {

// steps levels of an update's climb from node, each counted and compared
// with its left neighbour; after a swap the rest of the climb goes as
// countLeaf's.
template <int32_t N, uint32_t steps>
[[gnu::always_inline]] inline void climbFixed(DecodingModel<N> &model, ModelNode *&node) {
    ModelNode *nodes = model.nodes;
    // Unrolled at every optimisation level: the point is a climb with no
    // loop to exit.
#pragma GCC unroll 16
    for (uint32_t k = 0; k < steps; ++k) {
        const uint32_t w = ++node->weight;
        if (__builtin_expect(leftNeighbour(node).weight < w, 0)) {
            node = nodes + swapCountedNode(model, static_cast<int32_t>(node - nodes), w);
            countLeaf(model, node->parent);
            return;
        }
        node = nodes + static_cast<uint16_t>(node->parent);
    }
}

} // namespace detail

// countLeaf for a leaf whose depth the walk has just counted, without a
// branch on that depth where the table covers it: where a climb reaches
// the root is as unforeseeable as the symbol, so the climb from the
// table's depth up always takes the same steps, tableBits + 1, those past
// the root on the sink. A leaf one bit down is the exception: it is the
// common symbol of a model whose data repeats (a dithered area's runs, a
// page of V0 pairs), it comes in long stretches that a branch predicts,
// and its climb is the leaf and the root. Only a leaf deeper than the
// table first climbs its levels below the table's depth. A swap moves the
// path to other depths: from there on the climb goes as countLeaf's does.
template <int32_t N>
[[gnu::always_inline]] inline void countLeafAtDepth(DecodingModel<N> &model, int32_t leaf, uint32_t depth) {
    constexpr uint32_t steps = DecodingModel<N>::tableBits + 1;
    ModelNode *nodes = model.nodes;
    if (__builtin_expect(nodes[0].weight == REBUILD_WEIGHT, 0)) {
        countLeaf(model, leaf);
        return;
    }
    ModelNode *node = nodes + leaf;
    if (depth == 1) {
        detail::climbFixed<N, 2>(model, node);
        return;
    }
    for (uint32_t d = depth; d >= steps; --d) {
        const uint32_t w = ++node->weight;
        if (__builtin_expect(node[-1].weight < w, 0)) {
            node = nodes + detail::swapCountedNode(model, static_cast<int32_t>(node - nodes), w);
            countLeaf(model, node->parent);
            return;
        }
        node = nodes + static_cast<uint16_t>(node->parent);
    }
    detail::climbFixed<N, steps>(model, node);
}

// The same for a symbol that has a leaf.
template <int32_t N>
void updateDecodingModel(DecodingModel<N> &model, int32_t symbol) {
    countLeaf(model, model.leafIndex[symbol]);
}

} // namespace zorb

#endif
