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
    // Collected leaf first, written root first. A tree of at most 2N - 1
    // nodes is at most N - 1 levels deep.
    uint8_t bits[N];
    int32_t depth = 0;
    while (model.nodes[node].parent != -1) {
        const int32_t parent = model.nodes[node].parent;
        bits[depth++] = static_cast<uint8_t>(node - model.nodes[parent].child);
        node = parent;
    }
    while (depth > 0)
        writer.writeBit(bits[--depth]);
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
