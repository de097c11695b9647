// The encoding side of the adaptive models: a symbol's code is the path from
// the root to its leaf (bit = node index - parent's first child), written
// root first. A symbol without a leaf is written as ESCAPE's path and its
// raw value, then joins the model. Every symbol written is followed by the
// same update the decoder applies, so both trees stay identical.
#ifndef ZORB_ENCODER_MODEL_CODING_H
#define ZORB_ENCODER_MODEL_CODING_H

#include <cstdint>

#include "codec/adaptive_model.h"
#include "encoder/bit_writer.h"

namespace zorb {

// Depth of a node: the number of bits of its code.
template <int32_t N>
int32_t nodeDepth(const AdaptiveModel<N> &model, int32_t node) {
    int32_t depth = 0;
    while (model.nodes[node].parent != -1) {
        node = model.nodes[node].parent;
        ++depth;
    }
    return depth;
}

// Code length of a symbol that has a leaf, or of ESCAPE for one that has not.
template <int32_t N>
int32_t codeLength(const AdaptiveModel<N> &model, int32_t symbol) {
    const int32_t leaf = model.leafIndex[symbol];
    return nodeDepth(model, leaf != -1 ? leaf : model.leafIndex[AdaptiveModel<N>::ESCAPE]);
}

template <int32_t N>
void writeNodePath(BitWriter &writer, const AdaptiveModel<N> &model, int32_t node) {
    // Gathered leaf first into code (the root's bit ends up the most
    // significant), written root first, 32 levels at a time.
    uint64_t code = 0;
    int32_t depth = 0;
    uint64_t high[4] = {0, 0, 0, 0}; // levels beyond the first 64, rare
    while (model.nodes[node].parent != -1) {
        const int32_t parent = model.nodes[node].parent;
        const uint64_t bit = static_cast<uint64_t>(node - model.nodes[parent].child);
        if (depth < 64)
            code |= bit << depth;
        else
            high[(depth - 64) / 64] |= bit << ((depth - 64) % 64);
        ++depth;
        node = parent;
    }
    for (int32_t level = depth - 1; level >= 64; --level)
        writer.writeBit(static_cast<uint32_t>(high[(level - 64) / 64] >> ((level - 64) % 64)));
    int32_t remaining = depth < 64 ? depth : 64;
    while (remaining > 32) {
        remaining -= 32;
        writer.writeBits(static_cast<uint32_t>(code >> remaining), 32);
    }
    writer.writeBits(static_cast<uint32_t>(code), remaining);
}

// Writes symbol (a data symbol or END) and updates the model. When the
// symbol has no leaf, writeEscapeValue() writes its raw form after ESCAPE.
template <int32_t N, typename EscapeWriter>
void encodeSymbol(BitWriter &writer, AdaptiveModel<N> &model, int32_t symbol,
                  EscapeWriter &&writeEscapeValue) {
    const int32_t leaf = model.leafIndex[symbol];
    if (leaf != -1) {
        writeNodePath(writer, model, leaf);
    } else {
        writeNodePath(writer, model, model.leafIndex[AdaptiveModel<N>::ESCAPE]);
        writeEscapeValue();
        addSymbol(model, symbol);
    }
    updateModel(model, symbol);
}

// A SmallModel whose escape brings escapeBits raw bits.
inline void encodeSmallSymbol(BitWriter &writer, SmallModel &model, int32_t symbol,
                              int32_t escapeBits) {
    encodeSymbol(writer, model, symbol, [&] {
        writer.writeBits(static_cast<uint32_t>(symbol), escapeBits);
    });
}

} // namespace zorb

#endif
