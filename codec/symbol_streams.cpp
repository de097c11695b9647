#include "codec/symbol_streams.h"

namespace zorb {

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

// The two modes of a split context, each from its own small model.
int32_t decodeSplitModes(SymbolStreams &streams, int32_t context) {
    const int32_t first = decodeSmallSymbol(
        streams.reader, *streams.models.splitModels[splitModelIndex(context, false)], SPLIT_ESCAPE_BITS);
    if (first < 0)
        return MODE_INVALID;
    const int32_t second = decodeSmallSymbol(
        streams.reader, *streams.models.splitModels[splitModelIndex(context, true)], SPLIT_ESCAPE_BITS);
    if (second < 0)
        return MODE_INVALID;
    streams.modes.secondMode = second;
    return first;
}

int32_t startV0Run(SymbolStreams &streams) {
    const int32_t count = decodeSmallSymbol(streams.reader, *streams.models.repeatModel, REPEAT_ESCAPE_BITS);
    // A count of 0 would owe V0 modes for ever; no encoder writes it.
    if (count <= 0)
        return MODE_INVALID;
    beginV0Run(streams.modes, count);
    return V0;
}

int32_t nextPairMode(SymbolStreams &streams) {
    const int32_t mode = nextPairFirstMode(streams);
    if (mode == MODE_INVALID)
        return MODE_INVALID;
    keepSecondMode(streams);
    return handedOutMode(mode);
}

} // namespace zorb
