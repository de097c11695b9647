#include "lines/coding_line.h"

#include <cstring>

#include "codec/symbol_streams.h"
#include "codec/work_counters.h"
#include "lines/mode_geometry.h"
#include "lines/row_scan.h"
#include "lines/strict_checks.h"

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

    // Every mode but a VL that lands at or below a0 moves a0 forward, so an
    // encoder needs at most width + 1 modes for a row. A stream may hold
    // more: modes that only flip the colour in place are well defined, and
    // as each pair of them costs at least one bit, the file's own bytes
    // bound them. Past the end of a file, where the reader hands out old
    // bytes again, they could hold one row open for ever: a row that has
    // taken its budget of modes is cut there, as invalid data, once the
    // reader is past the end; before that the budget is renewed.
    const uint64_t modeBudget = maxModesPerRow(width);
    uint64_t modesLeft = modeBudget;
    for (;;) {
        if (modesLeft == 0) {
            if (readPastEnd(state))
                return false;
            modesLeft = modeBudget;
        }
        --modesLeft;
        const int32_t m = nextModeSymbol(state);
        if (m == MODE_INVALID)
            return false;
        ZORB_COUNT_WORK(++workCounters.modes);
        ZORB_COUNT_WORK(if (++rowModes > workCounters.maxRowModes) workCounters.maxRowModes = rowModes);
        bool handBack = false;
        if (m <= VL4) {
            // Inside the row every vertical mode lands at b1 + 4 - m, raised
            // to a0; the end-of-row rules apply only when b1 is width.
            ModeLanding landing;
            if (b1 != width) {
                const int64_t at = static_cast<int64_t>(b1) + (V0 - m);
                ZORB_STRICT_FINDING(at < 0, STRICT_VL_BEFORE_ROW_START);
                landing = {at < static_cast<int64_t>(a0) ? a0 : static_cast<uint32_t>(at), false};
            } else {
                ZORB_STRICT_FINDING(!endOfRowRule && static_cast<int64_t>(width) + (V0 - m) < 0,
                                    STRICT_VL_BEFORE_ROW_START);
                landing = verticalLanding(m, a0, b1, width, endOfRowRule);
            }
            if (colour == 1)
                paint(curLine, bufferPixels, a0, landing.a1 - a0);
            a0 = landing.a1;
            colour ^= 1;
            handBack = landing.handBack;
            if (m == V0 && a0 < width && state.repeatCount > 0) {
                // The V0 modes still owed by a V0_RUN come without reading a
                // bit, and from a changing element each one lands on the next
                // changing element of refLine: together they copy refLine's
                // pixels up to where the last of them lands.
                uint32_t taken = 0;
                const uint32_t end = followChanges(refLine, width, a0,
                                                   static_cast<uint32_t>(state.repeatCount), taken);
                // Counted as the plain path counts them one by one: no bit
                // is read for them, so the reader stays where it is, and a
                // run (at most 62 modes) is shorter than one budget.
                if (taken > modesLeft) {
                    if (readPastEnd(state))
                        return false;
                    modesLeft += modeBudget;
                }
                modesLeft -= taken;
                ZORB_COUNT_WORK(workCounters.modes += taken);
                ZORB_COUNT_WORK(rowModes += taken);
                ZORB_COUNT_WORK(if (rowModes > workCounters.maxRowModes) workCounters.maxRowModes = rowModes);
                copyPixels(curLine, refLine, a0, end);
                state.repeatCount -= static_cast<int32_t>(taken);
                colour ^= static_cast<int32_t>(taken & 1);
                a0 = end;
            }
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
