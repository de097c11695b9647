#include "codec/symbol_streams.h"

namespace zorb {

namespace {

// A new pair value is two nibbles from the nibble model: first * 16 + second.
int32_t decodePairEscape(SymbolStreams &streams) {
    const int32_t first = decodeSmallSymbol(streams.reader, *streams.models.nibbleModel, NIBBLE_ESCAPE_BITS);
    if (first < 0)
        return -1;
    const int32_t second = decodeSmallSymbol(streams.reader, *streams.models.nibbleModel, NIBBLE_ESCAPE_BITS);
    if (second < 0)
        return -1;
    return pairValue(first, second);
}

// Decodes the next pair from the models of the context and returns its
// first mode, keeping the second in secondMode (the next context).
int32_t decodePairModes(SymbolStreams &streams) {
    ModeStream &stream = streams.modes;
    const int32_t context = stream.secondMode;
    if (static_cast<uint32_t>(context) > V0_RUN)
        return MODE_INVALID;
    if (isSplitContext(context)) {
        const int32_t first = decodeSmallSymbol(
            streams.reader, *streams.models.splitModels[splitModelIndex(context, false)], SPLIT_ESCAPE_BITS);
        if (first < 0)
            return MODE_INVALID;
        const int32_t second = decodeSmallSymbol(
            streams.reader, *streams.models.splitModels[splitModelIndex(context, true)], SPLIT_ESCAPE_BITS);
        if (second < 0)
            return MODE_INVALID;
        stream.secondMode = second;
        return first;
    }
    PairDecodingModel &model = *streams.models.pairModels[context];
    const int32_t pair =
        decodeAndUpdate(streams.reader, model, [&streams] { return decodePairEscape(streams); });
    if (pair < 0)
        return MODE_INVALID;
    stream.secondMode = secondOfPair(pair);
    return firstOfPair(pair);
}

} // namespace

int32_t startV0Run(SymbolStreams &streams) {
    const int32_t count = decodeSmallSymbol(streams.reader, *streams.models.repeatModel, REPEAT_ESCAPE_BITS);
    // A count of 0 would owe V0 modes for ever; no encoder writes it.
    if (count <= 0)
        return MODE_INVALID;
    beginV0Run(streams.modes, count);
    return V0;
}

int32_t nextPairFirstMode(SymbolStreams &streams) {
    // Only contexts 0 to 11 can be reached: a second mode above 10 ends the
    // decode before it is ever used as a context, and V0_RUN (11) is
    // resolved below.
    const int32_t mode = decodePairModes(streams);
    if (mode == MODE_INVALID)
        return MODE_INVALID;
    streams.modes.currentMode = mode;
    return resolveRowMode(streams, mode);
}

int32_t nextPairMode(SymbolStreams &streams) {
    const int32_t mode = nextPairFirstMode(streams);
    if (mode == MODE_INVALID)
        return MODE_INVALID;
    keepSecondMode(streams);
    return handedOutMode(mode);
}

} // namespace zorb
