#include "lines/coding_line.h"

#include <cstring>

#include "codec/symbol_streams.h"
#include "codec/work_counters.h"
#include "lines/row_scan.h"

namespace zorb {

namespace {

// The first changing element of refLine after a0 whose colour is not colour.
uint32_t findB1(const uint8_t *refLine, uint32_t width, uint32_t a0, int32_t colour) {
    const uint32_t q = a0 + runAt(refLine, width, a0);
    if (q >= width)
        return width;
    if (pixelAt(refLine, q) != colour)
        return q;
    return q + runAt(refLine, width, q);
}

} // namespace

bool decodeRow(const uint8_t *refLine, uint8_t *curLine, const LineGeometry &geometry,
               DecoderState &state) {
    const uint32_t width = geometry.width;
    const uint64_t bufferPixels = 8 * (static_cast<uint64_t>(geometry.bytesPerLine) + 1);
    const bool endOfRowRule = state.pairMode != 0;

    std::memset(curLine, 0, geometry.bytesPerLine);
    uint32_t a0 = 0;
    int32_t colour = 1;
    // The row starts after an imaginary pixel of colour 1.
    uint32_t b1 = pixelAt(refLine, 0) == 0 ? 0 : runAt(refLine, width, 0);
    ZORB_COUNT_WORK(++workCounters.codedRows);
    ZORB_COUNT_WORK(int64_t rowModes = 0);

    for (bool firstMode = true;; firstMode = false) {
        const int32_t m = nextModeSymbol(state);
        if (m == MODE_INVALID)
            return false;
        ZORB_COUNT_WORK(++workCounters.modes);
        ZORB_COUNT_WORK(if (++rowModes > workCounters.maxRowModes) workCounters.maxRowModes = rowModes);
        const uint32_t a0Before = a0;
        bool handBack = false;
        if (m <= VR1) {
            const uint32_t a1 = b1 == width ? width : b1 + static_cast<uint32_t>(VR4 + 4 - m);
            if (colour == 1)
                paint(curLine, bufferPixels, a0, a1 - a0);
            a0 = a1;
            colour ^= 1;
            handBack = b1 == width;
        } else if (m <= VL4) {
            uint32_t a1;
            if (b1 == width && endOfRowRule) {
                a1 = width;
            } else {
                // A landing below a0 (below 0 included) is raised to a0.
                const int64_t landing = static_cast<int64_t>(b1) - (m - V0);
                a1 = landing < static_cast<int64_t>(a0) ? a0 : static_cast<uint32_t>(landing);
            }
            if (colour == 1)
                paint(curLine, bufferPixels, a0, a1 - a0);
            a0 = a1;
            colour ^= 1;
            handBack = b1 == width && endOfRowRule && m != V0;
        } else if (m == HORIZONTAL) {
            // Both runs are read before either is applied.
            const int32_t r1 = nextRunLength(state, colour);
            if (r1 < 0)
                return false;
            const int32_t second = nextRunLength(state, 1 - colour);
            if (second < 0)
                return false;
            if (colour == 1)
                paint(curLine, bufferPixels, a0, static_cast<uint32_t>(r1));
            a0 += static_cast<uint32_t>(r1);
            uint32_t r2 = static_cast<uint32_t>(second);
            if (r2 == 0) // the rest of the row
                r2 = a0 < width ? width - a0 : 0;
            if (colour == 0)
                paint(curLine, bufferPixels, a0, r2);
            a0 += r2;
        } else { // PASS
            const uint32_t target = b1 == width ? width : b1 + runAt(refLine, width, b1);
            if (colour == 1)
                paint(curLine, bufferPixels, a0, target - a0);
            a0 = target;
            handBack = b1 == width;
        }
#if ZORB_END_ON_STALLED_MODE
        // Only a row's first mode can leave a0 where it was (a changing
        // element at pixel 0). A later VL mode that lands at or below a0
        // comes from no encoder, and a stream of them, which a re-delivered
        // chunk can supply for ever, would keep the row from ending.
        if (a0 == a0Before && !firstMode)
            return false;
#else
        (void)a0Before;
        (void)firstMode;
#endif
        if (handBack) {
            state.deferredMode = m;
            state.deferredPending = 1;
        }
        if (a0 >= width)
            return true;
        b1 = findB1(refLine, width, a0, colour);
    }
}

} // namespace zorb
