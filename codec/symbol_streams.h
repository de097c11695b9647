// Mode symbols and run lengths for the coding-line decoder. Modes come two
// at a time as a pair conditioned on the previous pair's second mode; a
// V0_RUN stands for a counted run of V0 modes; a mode handed back at the
// end of a row comes again first. Run lengths are assembled from up to
// three model symbols of the run's colour.
#ifndef ZORB_CODEC_SYMBOL_STREAMS_H
#define ZORB_CODEC_SYMBOL_STREAMS_H

#include <cstdint>

#include "codec/bit_reader.h"
#include "codec/tree_walk.h"
#include "filter/decoder_state.h"

namespace zorb {

// Raw bits that bring a new symbol into a model of each kind.
inline constexpr int32_t RUN_ESCAPE_BITS[RUN_LEVELS] = {6, 5, 3};
inline constexpr int32_t REPEAT_ESCAPE_BITS = 6;
inline constexpr int32_t NIBBLE_ESCAPE_BITS = 4;
inline constexpr int32_t SPLIT_ESCAPE_BITS = 4;

// Contexts whose pairs come from the split models, as two separate symbols.
inline bool isSplitContext(int32_t context) { return context == 0 || context == 8; }

// Index into DecoderState::splitModels.
inline int32_t splitModelIndex(int32_t context, bool secondOfPair) {
    return (context == 8 ? 1 : 0) + (secondOfPair ? 2 : 0);
}

// Level-2 run escapes are 3 bits unless flagsByte bit 6 or 7 is set.
inline int32_t level2EscapeBitsFor(uint8_t flagsByte) {
    return (flagsByte & 0xC0) == 0 ? 3 : 6;
}

// The mode stream's start values (the models are initialised separately).
void resetModeStream(DecoderState &state);

// Out of line parts of nextModeSymbol: a new pair from the models of the
// context (secondMode), and the count of a V0_RUN, which returns V0.
int32_t nextPairMode(DecoderState &state);
int32_t startV0Run(DecoderState &state);

// The mode found, as nextModeSymbol hands it out: a V0_RUN becomes the
// first of its V0 modes, and a mode above 10 ends the decode.
inline int32_t resolveMode(DecoderState &state, int32_t mode) {
    if (mode == V0_RUN)
        return startV0Run(state);
    if (static_cast<uint32_t>(mode) > PASS)
        return MODE_INVALID;
    return mode;
}

// The next mode, 0 to 10, or MODE_INVALID when the stream holds a symbol
// that no conforming encoder writes; the decode then ends as invalid data.
// Modes owed by a V0_RUN, a handed-back mode and the pending second mode of
// a pair come without reading a bit, inline; only a new pair reads bits.
inline int32_t nextModeSymbol(DecoderState &state) {
    int32_t mode;
    if (state.repeatCount != 0) {
        --state.repeatCount;
        mode = state.currentMode;
    } else if (state.deferredPending) {
        state.deferredPending = 0;
        mode = state.deferredMode;
        state.currentMode = mode;
    } else if (state.secondPending) {
        state.secondPending = 0;
        mode = state.secondMode;
        state.currentMode = mode;
    } else {
        return nextPairMode(state);
    }
    return resolveMode(state, mode);
}

// Decodes one symbol from a SmallModel whose escape brings escapeBits raw
// bits, and updates the model with it. -1 on an invalid escape.
inline int32_t decodeSmallSymbol(DecoderState &state, SmallDecodingModel &model, int32_t escapeBits) {
    return decodeAndUpdate(state, model, [&state, escapeBits] {
        return static_cast<int32_t>(readBits(state, escapeBits));
    });
}

// The next run length of the given colour, or -1 on an invalid symbol.
inline int32_t nextRunLength(DecoderState &state, int32_t colour) {
    SmallDecodingModel *const *models = state.runModels[colour];
    const int32_t v = decodeSmallSymbol(state, *models[0], RUN_ESCAPE_BITS[0]);
    if (v < 0)
        return -1;
    if (v < 32)
        return v;
    const int32_t u = decodeSmallSymbol(state, *models[1], RUN_ESCAPE_BITS[1]);
    if (u < 0)
        return -1;
    if (u < 16)
        return v + 32 * (u - 1);
    const int32_t w = decodeSmallSymbol(state, *models[2], state.level2EscapeBits);
    if (w < 0)
        return -1;
    return v + 32 * (16 * w + u - 17);
}

} // namespace zorb

#endif
