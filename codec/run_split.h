// A run length as up to three model symbols of its colour, v (level 0),
// u (level 1) and w (level 2): v < 32 is the run itself; otherwise u < 16
// ends it; otherwise w follows. The split, its join and its longest run.
#ifndef ZORB_CODEC_RUN_SPLIT_H
#define ZORB_CODEC_RUN_SPLIT_H

#include <cstdint>

#include "codec/escape_widths.h"

namespace zorb {

// A level-0 symbol below this is the whole run; a level-1 symbol below
// RUN_LEVEL1_ENDS ends it without a level-2 symbol.
inline constexpr int32_t RUN_LEVEL0_ENDS = 32;
inline constexpr int32_t RUN_LEVEL1_ENDS = 16;

// The run from its symbols, applied as written for every decoded value in
// signed 32-bit arithmetic (u = 0 gives v - 32, for instance).
inline int32_t joinRun(int32_t v) { return v; }
inline int32_t joinRun(int32_t v, int32_t u) { return v + 32 * (u - 1); }
inline int32_t joinRun(int32_t v, int32_t u, int32_t w) { return v + 32 * (16 * w + u - 17); }

struct RunPieces {
    int32_t count;                // 1 to 3
    int32_t symbol[RUN_LEVELS];   // by level
};

// The symbols that code a run of 0 or more pixels (at most maxRunLength).
inline RunPieces splitRun(uint32_t run) {
    if (run < static_cast<uint32_t>(RUN_LEVEL0_ENDS))
        return {1, {static_cast<int32_t>(run), 0, 0}};
    const int32_t v = 32 + static_cast<int32_t>(run & 31);
    const uint32_t high = run >> 5;
    if (high < static_cast<uint32_t>(RUN_LEVEL1_ENDS))
        return {2, {v, static_cast<int32_t>(high), 0}};
    return {3, {v, 16 + static_cast<int32_t>(high & 15), static_cast<int32_t>(high >> 4)}};
}

// The longest run the three levels code with data symbols only.
inline int32_t maxRunLength(int32_t level2EscapeBits) { return level2EscapeBits == 6 ? 32767 : 4095; }

} // namespace zorb

#endif
