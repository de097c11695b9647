// The decoder's walk down a model's tree, one bit per level, with the bit
// reader's byte and mask held in locals for the whole walk instead of
// being stored back after every bit. It reads the same bits, and fetches
// a new chunk at the same bit, as readBit would.
#ifndef ZORB_CODEC_TREE_WALK_H
#define ZORB_CODEC_TREE_WALK_H

#include <cstdint>

#include "codec/adaptive_model.h"
#include "codec/bit_reader.h"
#include "codec/work_counters.h"

namespace zorb {

// The symbol of the leaf that the next bits lead to (ESCAPE included).
template <int32_t N>
inline int32_t walkToLeaf(const AdaptiveModel<N> &model, DecoderState &state) {
    const ModelNode *nodes = model.nodes;
    uint32_t mask = state.bitMask;
    // With no bit left in the current byte, bytePos may lie past the buffer
    // (right after a reset); the first step fetches the byte.
    uint32_t byte = mask != 0 ? state.inputBuffer[state.bytePos] : 0;
    uint32_t x = 0;
    while (!nodes[x].childIsLeaf) {
        ZORB_COUNT_WORK(++workCounters.bits);
        mask >>= 1;
        if (__builtin_expect(mask == 0, 0)) {
            advanceInputByte(state);
            mask = 0x80;
            byte = state.inputBuffer[state.bytePos];
        }
        x = static_cast<uint32_t>(nodes[x].child) + ((byte & mask) != 0);
    }
    state.bitMask = static_cast<uint8_t>(mask);
    return nodes[x].child;
}

// decodeSymbol followed by the update, with the walk's bit position kept in
// locals (walkToLeaf). -1 when an escape brings a value that cannot join.
template <int32_t N, typename EscapeRule>
inline int32_t decodeAndUpdate(DecoderState &state, AdaptiveModel<N> &model,
                               EscapeRule &&escapeValue) {
    int32_t symbol = walkToLeaf(model, state);
    if (symbol == AdaptiveModel<N>::ESCAPE) {
        symbol = escapeValue();
        if (!canAddSymbol(model, symbol))
            return -1;
        addSymbol(model, symbol);
    }
    updateModel(model, symbol);
    return symbol;
}

} // namespace zorb

#endif
