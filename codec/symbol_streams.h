// Mode symbols and run lengths for the coding-line decoder, from the bit
// reader through the 24 models. Modes come two at a time as a pair
// conditioned on the previous pair's second mode; a V0_RUN stands for a
// counted run of V0 modes; a mode handed back at the end of a row comes
// again first. Run lengths are assembled from up to three model symbols of
// the run's colour.
#ifndef ZORB_CODEC_SYMBOL_STREAMS_H
#define ZORB_CODEC_SYMBOL_STREAMS_H

#include <cstdint>

#include "codec/bit_reader.h"
#include "codec/decoding_model.h"
#include "codec/escape_widths.h"
#include "codec/mode_stream.h"
#include "codec/model_set.h"
#include "codec/modes.h"
#include "codec/run_split.h"
#include "codec/tree_walk.h"

namespace zorb {

// The decoder's models: blocks from the host, null until allocated.
using DecoderModels = ModelSlots<SmallDecodingModel *, PairDecodingModel *>;

// Everything the symbols of one decode come from; it lasts for the image.
struct SymbolStreams {
    BitReader reader;
    DecoderModels models;
    ModeStream modes;
    int32_t level2EscapeBits; // 3 or 6, from flagsByte bits 6-7
};

// Out of line parts of nextModeSymbol: a new pair from the models of the
// context (secondMode), and the count of a V0_RUN, which returns V0.
int32_t nextPairMode(SymbolStreams &streams);
int32_t startV0Run(SymbolStreams &streams);

// The mode found, as the row loop's own steps take it: a V0_RUN begins its
// run and comes back as V0_RUN, so that only then does the row look for V0
// modes owed after it; a mode above 10 ends the decode.
inline int32_t resolveRowMode(SymbolStreams &streams, int32_t mode) {
    if (mode == V0_RUN)
        return startV0Run(streams) == MODE_INVALID ? MODE_INVALID : V0_RUN;
    if (static_cast<uint32_t>(mode) > PASS)
        return MODE_INVALID;
    return mode;
}

// A mode resolved for the row as nextModeSymbol hands it out: a begun
// V0_RUN as the first of its V0 modes.
inline int32_t handedOutMode(int32_t rowMode) { return rowMode == V0_RUN ? V0 : rowMode; }

// The mode found, as nextModeSymbol hands it out.
inline int32_t resolveMode(SymbolStreams &streams, int32_t mode) {
    return handedOutMode(resolveRowMode(streams, mode));
}

// The next mode, 0 to 10, or MODE_INVALID when the stream holds a symbol
// that no conforming encoder writes; the decode then ends as invalid data.
// Modes owed by a V0_RUN, a handed-back mode and the pending second mode of
// a pair come without reading a bit, inline; only a new pair reads bits.
inline int32_t nextModeSymbol(SymbolStreams &streams) {
    ModeStream &stream = streams.modes;
    int32_t mode;
    switch (nextModeSource(stream)) {
    case ModeSource::owedV0:
        mode = stream.currentMode;
        break;
    case ModeSource::handedBack:
        mode = stream.deferredMode;
        stream.currentMode = mode;
        break;
    case ModeSource::pendingSecond:
        mode = stream.secondMode;
        stream.currentMode = mode;
        break;
    default:
        return nextPairMode(streams);
    }
    return resolveMode(streams, mode);
}

// The second mode of the pair nextPairFirstMode has just begun, resolved as
// nextModeSymbol resolves a pending second mode, but by resolveRowMode.
inline int32_t takeSecondMode(SymbolStreams &streams) {
    const int32_t mode = streams.modes.secondMode;
    streams.modes.currentMode = mode;
    return resolveRowMode(streams, mode);
}

inline void keepSecondMode(SymbolStreams &streams) { streams.modes.secondPending = 1; }

// Decodes one symbol from a SmallModel whose escape brings escapeBits raw
// bits, and updates the model with it. -1 on an invalid escape.
[[gnu::always_inline]] inline int32_t decodeSmallSymbol(BitReader &reader, SmallDecodingModel &model,
                                                        int32_t escapeBits) {
    return decodeAndUpdate(reader, model, [&reader, escapeBits] {
        return static_cast<int32_t>(readBits(reader, escapeBits));
    });
}

// The next run length of the given colour, or -1 on an invalid symbol.
[[gnu::always_inline]] inline int32_t nextRunLength(SymbolStreams &streams, int32_t colour) {
    SmallDecodingModel *const *models = streams.models.runModels[colour];
    BitReader &reader = streams.reader;
    const int32_t v = decodeSmallSymbol(reader, *models[0], RUN_ESCAPE_BITS[0]);
    if (v < 0)
        return -1;
    if (v < RUN_LEVEL0_ENDS)
        return joinRun(v);
    const int32_t u = decodeSmallSymbol(reader, *models[1], RUN_ESCAPE_BITS[1]);
    if (u < 0)
        return -1;
    if (u < RUN_LEVEL1_ENDS)
        return joinRun(v, u);
    const int32_t w = decodeSmallSymbol(reader, *models[2], streams.level2EscapeBits);
    if (w < 0)
        return -1;
    return joinRun(v, u, w);
}

// The rare parts of a pair's decode, out of line: a new pair value by
// escape (two nibbles from the nibble model), and the two modes of a split
// context from its two small models (keeping the second in secondMode).
int32_t decodePairEscape(SymbolStreams &streams);
int32_t decodeSplitModes(SymbolStreams &streams, int32_t context);

// Decodes the next pair from the models of the context and returns its
// first mode, keeping the second in secondMode (the next context). Inline
// in the row loop, which decodes a pair every second mode: a call would
// save and restore the registers that the walk and the climb use.
[[gnu::always_inline]] inline int32_t decodePairModes(SymbolStreams &streams) {
    ModeStream &stream = streams.modes;
    const int32_t context = stream.secondMode;
    if (static_cast<uint32_t>(context) > V0_RUN)
        return MODE_INVALID;
    if (isSplitContext(context))
        return decodeSplitModes(streams, context);
    PairDecodingModel &model = *streams.models.pairModels[context];
    const int32_t pair =
        decodeAndUpdate(streams.reader, model, [&streams] { return decodePairEscape(streams); });
    if (pair < 0)
        return MODE_INVALID;
    stream.secondMode = secondOfPair(pair);
    return firstOfPair(pair);
}

// nextPairMode for a caller that takes the pair's second mode itself, by
// takeSecondMode, as its very next mode: the second is left in secondMode
// (the next context) but not marked pending. A caller that cannot take it
// next (its row ends) marks it pending with keepSecondMode. The first mode
// is resolved by resolveRowMode: a V0_RUN's first V0 comes as V0_RUN.
[[gnu::always_inline]] inline int32_t nextPairFirstMode(SymbolStreams &streams) {
    // Only contexts 0 to 11 can be reached: a second mode above 10 ends the
    // decode before it is ever used as a context, and V0_RUN (11) is
    // resolved below.
    const int32_t mode = decodePairModes(streams);
    if (mode == MODE_INVALID)
        return MODE_INVALID;
    streams.modes.currentMode = mode;
    return resolveRowMode(streams, mode);
}

} // namespace zorb

#endif
