// Where the next mode of a row comes from. Modes are coded two at a time; a
// V0_RUN owes a counted run of V0 modes; a mode handed back at the end of a
// row is delivered again first. The decoder and the encoder's writer both
// take each mode through nextModeSource, so that they agree on which modes
// read bits.
#ifndef ZORB_CODEC_MODE_STREAM_H
#define ZORB_CODEC_MODE_STREAM_H

#include <cstdint>

#include "codec/modes.h"

namespace zorb {

// The count of a V0_RUN is one model symbol of 6 raw escape bits; a count
// of 0 would owe V0 modes for ever, so no encoder writes it.
inline constexpr int32_t MAX_V0_RUN_COUNT = 63;

// State that lasts for the whole image; nothing is reset between rows.
struct ModeStream {
    int32_t secondPending;   // the second mode of the last pair is still owed
    int32_t currentMode;     // the mode delivered last
    int32_t secondMode;      // the last pair's second mode: the next pair's context
    int32_t repeatCount;     // V0 modes still owed by a V0_RUN
    int32_t deferredPending; // a mode was handed back at the end of a row
    int32_t deferredMode;
};

inline void resetModeStream(ModeStream &stream) {
    stream.secondPending = 0;
    stream.currentMode = 0;
    stream.secondMode = V0;
    stream.repeatCount = 0;
    stream.deferredPending = 0;
    stream.deferredMode = 0;
}

enum class ModeSource : uint8_t {
    owedV0,        // a V0 owed by a V0_RUN: currentMode, no bits
    handedBack,    // the mode handed back at the end of the last row: deferredMode, no bits
    pendingSecond, // the second mode of the last pair: secondMode, no bits
    newPair,       // a new pair, coded in the context of secondMode
};

// The one step of the stream, in its order of precedence. It takes what it
// names (one owed V0, the hand-back or the pending second mode); a new pair
// is left to the caller. Its second mode becomes the next context and is
// owed, unless the caller takes it as its very next mode (the decoder's row
// loop does); beginPair records both.
inline ModeSource nextModeSource(ModeStream &stream) {
    if (stream.repeatCount != 0) {
        --stream.repeatCount;
        return ModeSource::owedV0;
    }
    if (stream.deferredPending) {
        stream.deferredPending = 0;
        return ModeSource::handedBack;
    }
    if (stream.secondPending) {
        stream.secondPending = 0;
        return ModeSource::pendingSecond;
    }
    return ModeSource::newPair;
}

// A new pair has been coded: its second mode is owed and is the next context.
inline void beginPair(ModeStream &stream, int32_t second) {
    stream.secondMode = second;
    stream.secondPending = 1;
}

// True when the next mode comes without a new pair: a V0 owed by a V0_RUN,
// a handed-back mode or a pair's pending second mode. Within a row this
// holds only before its first new pair: a V0_RUN's owed modes and a
// hand-back end the row unless they are all taken.
inline bool modesCarried(const ModeStream &stream) {
    return (stream.repeatCount | stream.deferredPending | stream.secondPending) != 0;
}

// A V0_RUN of count V0 modes (1 .. 63) has been delivered as its first V0.
inline void beginV0Run(ModeStream &stream, int32_t count) {
    stream.repeatCount = count - 1;
    stream.currentMode = V0;
}

// The row ended with mode at b1 = width: it serves again as the next row's first.
inline void handBackMode(ModeStream &stream, int32_t mode) {
    stream.deferredMode = mode;
    stream.deferredPending = 1;
}

// V0 modes still owed by a V0_RUN, and taking n of them at once (n at most that).
inline int32_t owedV0Count(const ModeStream &stream) { return stream.repeatCount; }
inline void takeOwedV0s(ModeStream &stream, int32_t n) { stream.repeatCount -= n; }

} // namespace zorb

#endif
