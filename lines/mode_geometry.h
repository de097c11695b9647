// Where a vertical mode or PASS moves a0, and whether it is handed back to
// serve again as the first mode of the next coded row. The decoder applies
// these rules and the encoder plans with them.
#ifndef ZORB_LINES_MODE_GEOMETRY_H
#define ZORB_LINES_MODE_GEOMETRY_H

#include <cstdint>

#include "codec/modes.h"
#include "lines/row_scan.h"

namespace zorb {

// Two whole words: with a bool and three bytes of padding, the compiler
// builds each landing by merging into the padding of an old one in memory.
struct ModeLanding {
    uint32_t a1;       // the new a0 (before the clamp to width)
    uint32_t handBack; // 1: the mode ends the row at b1 = width and comes again
};

// VR4 .. VL4 (modes 0 to 8). endOfRowRule: endOfRowHandBack(pairMode).
inline ModeLanding verticalLanding(int32_t m, uint32_t a0, uint32_t b1, uint32_t width,
                                   bool endOfRowRule) {
    if (__builtin_expect(b1 == width, 0)) {
        if (m <= VR1)
            return {width, true};
        if (endOfRowRule)
            return {width, m != V0};
    }
    // VR4 .. VL4 land 4 .. -4 pixels from b1, one arithmetic step for all
    // of them. A landing below a0 (below 0 included) is raised to a0; VR
    // and V0 land at or after b1, which is at or after a0.
    const int64_t landing = static_cast<int64_t>(b1) + (V0 - m);
    return {landing < static_cast<int64_t>(a0) ? a0 : static_cast<uint32_t>(landing), false};
}

// A VL mode whose landing b1 - offset lies before pixel 0: the result is
// left to each decoder (raised to a0 here), so no encoder may write one.
inline bool landsBeforeRowStart(int32_t m, uint32_t b1, uint32_t width, bool endOfRowRule) {
    return m > V0 && !(b1 == width && endOfRowRule) && b1 < static_cast<uint32_t>(m - V0);
}

// PASS: a0 moves to b2, or to width (handed back) when b1 is width.
inline ModeLanding passLanding(const uint8_t *refLine, uint32_t width, uint32_t b1) {
    if (b1 == width)
        return {width, true};
    return {b1 + runAt(refLine, width, b1), false};
}

} // namespace zorb

#endif
