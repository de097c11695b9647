#include "lines/coding_line.h"

#include <cstring>

#include "codec/symbol_streams.h"
#include "codec/work_counters.h"
#include "lines/mode_geometry.h"
#include "lines/row_scan.h"

namespace zorb {

bool decodeRow(const uint8_t *refLine, uint8_t *curLine, const LineGeometry &geometry,
               DecoderState &state) {
    const uint32_t width = geometry.width;
    const uint64_t bufferPixels = 8 * (static_cast<uint64_t>(geometry.bytesPerLine) + 1);
    const bool endOfRowRule = state.pairMode != 0;

    std::memset(curLine, 0, geometry.bytesPerLine);
    uint32_t a0 = 0;
    int32_t colour = 1;
    // The row starts after an imaginary pixel of colour 1.
    uint32_t b1 = initialB1(refLine, width);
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
        if (m <= VL4) {
            const ModeLanding landing = verticalLanding(m, a0, b1, width, endOfRowRule);
            if (colour == 1)
                paint(curLine, bufferPixels, a0, landing.a1 - a0);
            a0 = landing.a1;
            colour ^= 1;
            handBack = landing.handBack;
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
            const ModeLanding landing = passLanding(refLine, width, b1);
            if (colour == 1)
                paint(curLine, bufferPixels, a0, landing.a1 - a0);
            a0 = landing.a1;
            handBack = landing.handBack;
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
