// The decoder's walk down a model's tree. Away from the end of the input
// buffer it looks the next bits up in the model's decode table and goes on
// from the node the entry names with the bits of a 64-bit window; near the
// end it walks one bit per level with the bit reader's position held in a
// local. Either way it reads the same bits, and fetches a new chunk at
// the same bit, as readBit would: the window never reaches past the buffer.
#ifndef ZORB_CODEC_TREE_WALK_H
#define ZORB_CODEC_TREE_WALK_H

#include <cstdint>
#include <cstring>

#include "codec/adaptive_model.h"
#include "codec/bit_reader.h"
#include "codec/decoding_model.h"
#include "codec/work_counters.h"

namespace zorb {

// The leaf node that the next bits lead to, walking from node `from` one
// bit per level.
template <int32_t N>
inline uint32_t walkToLeafNode(const AdaptiveModel<N> &model, BitReader &reader, uint32_t from = 0) {
    const ModelNode *nodes = model.nodes;
    const uint8_t *buffer = reader.inputBuffer;
    int64_t pos = reader.bitPos;
    uint32_t x = from;
    while (!nodes[x].childIsLeaf) {
        ZORB_COUNT_WORK(++workCounters.bits);
        if (__builtin_expect(inputUsedUp(reader, pos), 0)) {
            fetchInputChunk(reader);
            pos = 0;
        }
        x = static_cast<uint32_t>(nodes[x].child) + bufferBit(buffer, pos);
        ++pos;
    }
    reader.bitPos = pos;
    return x;
}

// The symbol of that leaf (ESCAPE included).
template <int32_t N>
inline int32_t walkToLeaf(const AdaptiveModel<N> &model, BitReader &reader, uint32_t from = 0) {
    return model.nodes[walkToLeafNode(model, reader, from)].child;
}

// walkToLeafNode out of line, for the rare walks that the table's window
// cannot serve; keeps the inlined table walk small.
template <int32_t N>
[[gnu::noinline]] uint32_t walkToLeafNodeApart(const AdaptiveModel<N> &model, BitReader &reader,
                                               uint32_t from) {
    return walkToLeafNode(model, reader, from);
}

// The same walk through the model's decode table; returns the leaf node.
// When the window served the whole walk, depth is set to the leaf's depth
// (the bits read); a walk that went on by the reader leaves it as it was.
template <int32_t N>
inline uint32_t walkLeafWithTable(const DecodingModel<N> &model, BitReader &reader, uint32_t &depth) {
    constexpr int32_t tableBits = DecodingModel<N>::tableBits;
    const int64_t pos = reader.bitPos;
    const int64_t start = pos >> 3;
    // The window is the eight bytes from the one holding the next bit;
    // nearer the end of the buffer (or past it, when the next bit fetches a
    // chunk) the walk goes bit by bit.
    if (__builtin_expect(pos >= reader.windowLimit, 0))
        return walkToLeafNodeApart(model, reader, 0);
    uint64_t window;
    std::memcpy(&window, reader.inputBuffer + start, sizeof window);
    // Bits of that byte already read: 0 to 7.
    const uint32_t taken = static_cast<uint32_t>(pos & 7);
    const uint64_t bits = __builtin_bswap64(window) << taken;
    const uint32_t entry = model.table[bits >> (64 - tableBits)];
    const ModelNode *nodes = model.nodes;
    uint32_t x = entry >> TABLE_USED_BITS;
    uint32_t used = entry & TABLE_USED_MASK;
    const uint32_t available = 64 - taken;
    while (!nodes[x].childIsLeaf) {
        if (__builtin_expect(used == available, 0)) {
            // A walk deeper than the window: the rest bit by bit.
            ZORB_COUNT_WORK(workCounters.bits += used);
            reader.bitPos = pos + used;
            return walkToLeafNodeApart(model, reader, x);
        }
        x = static_cast<uint32_t>(nodes[x].child) + static_cast<uint32_t>((bits << used) >> 63);
        ++used;
    }
    ZORB_COUNT_WORK(workCounters.bits += used);
    reader.bitPos = pos + used;
    // Every leaf lies at least one bit down: the root is no leaf. Said, so
    // that a caller's test of the depth folds away on this path.
    if (used == 0)
        __builtin_unreachable();
    depth = used;
    return x;
}

template <int32_t N>
inline uint32_t walkLeafWithTable(const DecodingModel<N> &model, BitReader &reader) {
    uint32_t depth;
    return walkLeafWithTable(model, reader, depth);
}

template <int32_t N>
inline int32_t walkWithTable(const DecodingModel<N> &model, BitReader &reader) {
    return model.nodes[walkLeafWithTable(model, reader)].child;
}

// One symbol: the walk to a leaf (its bit position kept in locals,
// walkToLeaf), a new symbol by escape, then the update. -1 when an escape brings a value that cannot join.
template <int32_t N, typename EscapeRule>
inline int32_t decodeAndUpdate(BitReader &reader, AdaptiveModel<N> &model,
                               EscapeRule &&escapeValue) {
    int32_t symbol = walkToLeaf(model, reader);
    if (symbol == AdaptiveModel<N>::ESCAPE) {
        symbol = escapeValue();
        if (!canAddSymbol(model, symbol))
            return -1;
        addSymbol(model, symbol);
    }
    updateModel(model, symbol);
    return symbol;
}

// An escape in a decoder's model: the new symbol, which has joined the
// model, or -1. Out of line: once per symbol a model learns.
template <int32_t N, typename EscapeRule>
[[gnu::noinline]] int32_t learnEscapedSymbol(DecodingModel<N> &model, EscapeRule &escapeValue) {
    const int32_t symbol = escapeValue();
    if (!canAddSymbol(model, symbol))
        return -1;
    addDecodedSymbol(model, symbol);
    return symbol;
}

// The same for a decoder's model, through its decode table, which the
// escape and the update keep exact. Always inline, as the row loop's other
// steps are: gcc's -O2, the level packagers build at, would otherwise call
// it and the climb as functions.
template <int32_t N, typename EscapeRule>
[[gnu::always_inline]] inline int32_t decodeAndUpdate(BitReader &reader, DecodingModel<N> &model,
                                                      EscapeRule &&escapeValue) {
    uint32_t depth = 0; // stays 0 when the walk went on by the reader
    int32_t leaf = static_cast<int32_t>(walkLeafWithTable(model, reader, depth));
    int32_t symbol = model.nodes[leaf].child;
    if (__builtin_expect(symbol == AdaptiveModel<N>::ESCAPE, 0)) {
        symbol = learnEscapedSymbol(model, escapeValue);
        if (symbol < 0)
            return -1;
        leaf = model.leafIndex[symbol];
        depth = 0;
    }
    if (__builtin_expect(depth != 0, 1))
        countLeafAtDepth(model, leaf, depth);
    else
        countLeaf(model, leaf);
    return symbol;
}

} // namespace zorb

#endif
