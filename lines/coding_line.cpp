#include "lines/coding_line.h"

#include <cstring>

#include "codec/work_counters.h"
#include "lines/mode_geometry.h"
#include "lines/row_scan.h"
#include "lines/strict_checks.h"

namespace zorb {

namespace {

// Every mode but a VL that lands at or below a0 moves a0 forward, so an
// encoder needs at most width + 1 modes for a row. A stream may hold more:
// modes that only flip the colour in place are well defined, and as each
// pair of them costs at least one bit, the file's own bytes bound them.
// Past the end of a file, where the reader hands out old bytes again, they
// could hold one row open for ever: a row that has taken its budget of
// modes is cut there, as invalid data, once the reader is past the end;
// before that the budget is renewed.
struct ModeBudget {
    uint64_t perRow;
    uint64_t left;
};

// Takes n modes (at most one budget) from the budget; false when the row is
// to be cut.
inline bool takeModes(ModeBudget &budget, uint64_t n, const BitReader &reader) {
    if (n > budget.left) {
        if (readPastEnd(reader))
            return false;
        budget.left += budget.perRow;
    }
    budget.left -= n;
    return true;
}

// One row in progress.
struct RowDecode {
    const uint8_t *refLine;
    uint8_t *curLine;
    uint32_t width;
    uint64_t bufferPixels; // pixels of the line buffer, the painting bound
    bool endOfRowRule;
    uint32_t a0;
    int32_t colour;
    uint32_t b1;
    ModeBudget budget;
#ifdef ZORB_WORK_COUNTERS
    int64_t modes = 0;
#endif
};

inline void countModes([[maybe_unused]] RowDecode &row, [[maybe_unused]] int64_t n) {
    ZORB_COUNT_WORK(workCounters.modes += n);
    ZORB_COUNT_WORK(row.modes += n);
    ZORB_COUNT_WORK(if (row.modes > workCounters.maxRowModes) workCounters.maxRowModes = row.modes);
}

// Paints from a0 up to to in colour 1 (nothing in colour 0) and moves a0 there.
inline void advanceTo(RowDecode &row, uint32_t to) {
    if (row.colour == 1)
        paint(row.curLine, row.bufferPixels, row.a0, to - row.a0);
    row.a0 = to;
}

// The V0 modes still owed by a V0_RUN come without reading a bit, and from
// a changing element each one lands on the next changing element of
// refLine: together they copy refLine's pixels up to where the last of them
// lands. Counted as the plain path counts them one by one: no bit is read
// for them, so the reader stays where it is, and a run (at most 62 modes)
// is shorter than one budget.
inline bool followOwedV0s(RowDecode &row, SymbolStreams &streams) {
    uint32_t taken = 0;
    const uint32_t end = followChanges(row.refLine, row.width, row.a0,
                                       static_cast<uint32_t>(owedV0Count(streams.modes)), taken);
    if (!takeModes(row.budget, taken, streams.reader))
        return false;
    countModes(row, taken);
    copyPixels(row.curLine, row.refLine, row.a0, end);
    takeOwedV0s(streams.modes, static_cast<int32_t>(taken));
    row.colour ^= static_cast<int32_t>(taken & 1);
    row.a0 = end;
    return true;
}

inline bool applyVertical(RowDecode &row, int32_t m, SymbolStreams &streams) {
    ZORB_STRICT_FINDING(landsBeforeRowStart(m, row.b1, row.width, row.endOfRowRule),
                        STRICT_VL_BEFORE_ROW_START);
    const ModeLanding landing = verticalLanding(m, row.a0, row.b1, row.width, row.endOfRowRule);
    advanceTo(row, landing.a1);
    row.colour ^= 1;
    if (landing.handBack)
        handBackMode(streams.modes, m);
    if (m == V0 && row.a0 < row.width && owedV0Count(streams.modes) > 0)
        return followOwedV0s(row, streams);
    return true;
}

// Both runs are read before either is applied; a second run of 0 reaches
// the end of the row.
inline bool applyHorizontal(RowDecode &row, SymbolStreams &streams) {
    const int32_t first = nextRunLength(streams, row.colour);
    if (first < 0)
        return false;
    const int32_t second = nextRunLength(streams, 1 - row.colour);
    if (second < 0)
        return false;
    advanceTo(row, row.a0 + static_cast<uint32_t>(first));
    uint32_t r2 = static_cast<uint32_t>(second);
    if (r2 == 0)
        r2 = row.a0 < row.width ? row.width - row.a0 : 0;
    if (row.colour == 0)
        paint(row.curLine, row.bufferPixels, row.a0, r2);
    row.a0 += r2;
    return true;
}

inline void applyPass(RowDecode &row, SymbolStreams &streams) {
    const ModeLanding landing = passLanding(row.refLine, row.width, row.b1);
    advanceTo(row, landing.a1);
    if (landing.handBack)
        handBackMode(streams.modes, PASS);
}

} // namespace

bool decodeRow(const uint8_t *refLine, uint8_t *curLine, const LineGeometry &geometry, bool endOfRowRule,
               SymbolStreams &streams) {
    std::memset(curLine, 0, geometry.bytesPerLine);
    const uint64_t perRow = maxModesPerRow(geometry.width);
    RowDecode row{refLine, curLine, geometry.width, 8 * (static_cast<uint64_t>(geometry.bytesPerLine) + 1),
                  endOfRowRule, 0, 1, initialB1(refLine, geometry.width), {perRow, perRow}};
    ZORB_COUNT_WORK(++workCounters.codedRows);
    for (;;) {
        if (!takeModes(row.budget, 1, streams.reader))
            return false;
        const int32_t m = nextModeSymbol(streams);
        if (m == MODE_INVALID)
            return false;
        countModes(row, 1);
        if (m <= VL4) {
            if (!applyVertical(row, m, streams))
                return false;
        } else if (m == HORIZONTAL) {
            if (!applyHorizontal(row, streams))
                return false;
        } else {
            applyPass(row, streams);
        }
        if (row.a0 >= row.width)
            return true;
        row.b1 = findB1(refLine, row.width, row.a0, row.colour);
    }
}

} // namespace zorb
