#include "lines/coding_line.h"

#include <cstring>

#include "codec/symbol_streams.h"
#include "codec/work_counters.h"
#include "lines/mode_geometry.h"
#include "lines/row_changes.h"
#include "lines/row_scan.h"
#include "lines/strict_checks.h"

namespace zorb {

namespace {

// Listed: b1, b2 and the landings of V0 chains come from refChanges, a
// complete list of refLine's changes; otherwise from scans of refLine.
template <bool Listed>
bool decodeRowAgainst(const uint8_t *refLine, const RowChanges &refChanges, uint8_t *curLine,
                      ChangeRecorder &recorder, const LineGeometry &geometry, DecoderState &state) {
    const uint32_t width = geometry.width;
    const uint64_t bufferPixels = 8 * (static_cast<uint64_t>(geometry.bytesPerLine) + 1);
    const bool endOfRowRule = state.pairMode != 0;

    std::memset(curLine, 0, geometry.bytesPerLine);
    uint32_t a0 = 0;
    int32_t colour = 1;
    // The row starts after an imaginary pixel of colour 1: b1 is the first
    // change, at 0 when pixel 0 has colour 0.
    uint32_t b1Entry = 0;   // b1 = refChanges.at[b1Entry] (listed)
    uint32_t firstAbove = 0; // the first change above a0 (listed)
    uint32_t b1 = Listed ? refChanges.at[0] : initialB1(refLine, width);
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
        recorder.room(2);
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
            recorder.flip(a0);
            handBack = landing.handBack;
            if constexpr (Listed) {
                // a0 at or past b1: every change up to b1 is behind it.
                if (a0 >= b1)
                    firstAbove = b1Entry + 1;
            }
            if (m == V0 && a0 < width && state.repeatCount > 0) {
                // The V0 modes still owed by a V0_RUN come without reading a
                // bit, and from a changing element each one lands on the next
                // changing element of refLine: together they copy refLine's
                // pixels up to where the last of them lands.
                uint32_t taken = 0;
                uint32_t end;
                const uint32_t owed = static_cast<uint32_t>(state.repeatCount);
                const bool listing = recorder.room(owed);
                if constexpr (Listed) {
                    const uint32_t last = followListedChanges(refChanges, b1Entry, owed, taken);
                    if (listing)
                        for (uint32_t i = b1Entry + 1; i <= last; ++i)
                            recorder.flip(refChanges.at[i]);
                    end = refChanges.at[last];
                    firstAbove = last + 1;
                } else {
                    end = followChanges(refLine, width, a0, owed, taken, [&](uint32_t e) {
                        if (listing)
                            recorder.flip(e);
                    });
                }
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
            recorder.flip(a0);
            uint32_t r2 = static_cast<uint32_t>(second);
            if (r2 == 0) // the rest of the row
                r2 = a0 < width ? width - a0 : 0;
            if (colour == 0)
                paint(curLine, bufferPixels, a0, r2);
            a0 += r2;
            recorder.flip(a0);
        } else { // PASS
            ModeLanding landing;
            if constexpr (Listed) {
                landing = b1 == width ? ModeLanding{width, true} : ModeLanding{refChanges.at[b1Entry + 1], false};
                firstAbove = b1Entry + 2;
            } else {
                landing = passLanding(refLine, width, b1);
            }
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
        if constexpr (Listed) {
            b1Entry = b1Index(refChanges, firstAbove, a0, colour);
            b1 = refChanges.at[b1Entry];
        } else {
            b1 = findB1(refLine, width, a0, colour);
        }
    }
}

} // namespace

bool decodeRow(const uint8_t *refLine, const RowChanges &refChanges, uint8_t *curLine,
               RowChanges &curChanges, const LineGeometry &geometry, DecoderState &state) {
    ChangeRecorder recorder(curChanges);
    const bool decoded =
        refChanges.complete ? decodeRowAgainst<true>(refLine, refChanges, curLine, recorder, geometry, state)
                            : decodeRowAgainst<false>(refLine, refChanges, curLine, recorder, geometry, state);
    if (decoded)
        recorder.finish(geometry.width);
    return decoded;
}

bool decodeRow(const uint8_t *refLine, uint8_t *curLine, const LineGeometry &geometry,
               DecoderState &state) {
    RowChanges unlisted;
    unlisted.complete = 0;
    RowChanges changes;
    return decodeRow(refLine, unlisted, curLine, changes, geometry, state);
}

} // namespace zorb
