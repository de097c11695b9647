#include "codec/symbol_streams.h"

namespace zorb {

void resetModeStream(DecoderState &state) {
    state.secondPending = 0;
    state.currentMode = 0;
    state.secondMode = V0;
    state.repeatCount = 0;
    state.deferredPending = 0;
    state.deferredMode = 0;
}

namespace {

// A new pair value is two nibbles from the nibble model: first * 16 + second.
int32_t decodePairEscape(DecoderState &state) {
    const int32_t first = decodeSmallSymbol(state, *state.nibbleModel, NIBBLE_ESCAPE_BITS);
    if (first < 0)
        return -1;
    const int32_t second = decodeSmallSymbol(state, *state.nibbleModel, NIBBLE_ESCAPE_BITS);
    if (second < 0)
        return -1;
    return first * 16 + second;
}

// Decodes the next pair from the models of the context and returns its
// first mode, keeping the second in secondMode.
int32_t decodeModePair(DecoderState &state) {
    const int32_t context = state.secondMode;
    if (static_cast<uint32_t>(context) > V0_RUN)
        return MODE_INVALID;
    if (isSplitContext(context)) {
        const int32_t first = decodeSmallSymbol(
            state, *state.splitModels[splitModelIndex(context, false)], SPLIT_ESCAPE_BITS);
        if (first < 0)
            return MODE_INVALID;
        const int32_t second = decodeSmallSymbol(
            state, *state.splitModels[splitModelIndex(context, true)], SPLIT_ESCAPE_BITS);
        if (second < 0)
            return MODE_INVALID;
        state.secondMode = second;
        return first;
    }
    PairDecodingModel &model = *state.pairModels[context];
    const int32_t pair = decodeAndUpdate(state, model, [&state] { return decodePairEscape(state); });
    if (pair < 0)
        return MODE_INVALID;
    state.secondMode = pair & 15;
    return pair >> 4;
}

} // namespace

int32_t startV0Run(DecoderState &state) {
    const int32_t count = decodeSmallSymbol(state, *state.repeatModel, REPEAT_ESCAPE_BITS);
    // A count of 0 would owe V0 modes for ever; no encoder writes it.
    if (count <= 0)
        return MODE_INVALID;
    state.repeatCount = count - 1;
    state.currentMode = V0;
    return V0;
}

int32_t nextPairMode(DecoderState &state) {
    // Only contexts 0 to 11 can be reached: a second mode above 10 ends the
    // decode before it is ever used as a context, and V0_RUN (11) is
    // resolved below.
    state.secondPending = 1;
    const int32_t mode = decodeModePair(state);
    if (mode == MODE_INVALID)
        return MODE_INVALID;
    state.currentMode = mode;
    return resolveMode(state, mode);
}

} // namespace zorb
