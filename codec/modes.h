// The mode symbols of the bitstream and the contexts that pair them: a new
// pair of modes is coded in the context of the second mode of the pair
// before it.
#ifndef ZORB_CODEC_MODES_H
#define ZORB_CODEC_MODES_H

#include <cstdint>

namespace zorb {

enum Mode : int32_t {
    VR4 = 0, VR3 = 1, VR2 = 2, VR1 = 3,
    V0 = 4,
    VL1 = 5, VL2 = 6, VL3 = 7, VL4 = 8,
    HORIZONTAL = 9,
    PASS = 10,
    V0_RUN = 11, // a counted run of V0 modes; never reaches a row
};

// What nextModeSymbol returns when the stream holds an invalid symbol.
inline constexpr int32_t MODE_INVALID = -1;

// One context per mode that can end a pair, VR4 .. V0_RUN.
inline constexpr int32_t PAIR_CONTEXTS = 12;

// Contexts whose pairs come from the split models, as two separate symbols.
inline bool isSplitContext(int32_t context) { return context == 0 || context == 8; }

// The split models: first-mode of context 0, of context 8, second-mode of 0, of 8.
inline constexpr int32_t SPLIT_MODELS = 4;
inline int32_t splitModelIndex(int32_t context, bool secondOfPair) {
    return (context == 8 ? 1 : 0) + (secondOfPair ? 2 : 0);
}

// A pair value of a pair model: first * 16 + second.
inline int32_t pairValue(int32_t first, int32_t second) { return first * 16 + second; }
inline int32_t firstOfPair(int32_t pair) { return pair >> 4; }
inline int32_t secondOfPair(int32_t pair) { return pair & 15; }

} // namespace zorb

#endif
