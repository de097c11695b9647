#include "lines/coding_line.h"

#include <cstring>

#include "codec/work_counters.h"
#include "lines/mode_geometry.h"
#include "lines/row_changes.h"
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

// One row in progress. With a complete list of refLine's changes, b1, b2
// and the landings of V0 chains are found by stepping through it (b1 is
// refChanges.at[b1Entry]), each mode stepping from the b1 it was coded
// against; otherwise by scanning refLine. Either way the row's own changes
// are listed as its modes flip the colour.
struct RowDecode {
    const uint8_t *refLine;
    const RowChanges &refChanges;
    uint8_t *curLine;
    ChangeRecorder &recorder;
    uint32_t width;
    uint64_t rowPixels; // pixels of the row's bytes, the bound of every write
    bool endOfRowRule;
    uint32_t a0;
    int32_t colour;
    uint32_t b1;
    uint32_t b1Entry; // listed: the index of b1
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

// Gives the pixels from a0 up to to the colour (the row starts as colour
// 1, so only colour 0 is cleared) and moves a0 there.
[[gnu::always_inline]] inline void advanceTo(RowDecode &row, uint32_t to) {
    if (row.colour == 0)
        clearPixels(row.curLine, row.rowPixels, row.a0, to - row.a0);
    row.a0 = to;
}

// The V0 modes still owed by a V0_RUN come without reading a bit, and from
// a changing element each one lands on the next changing element of
// refLine: together they copy refLine's pixels up to where the last of them
// lands. Counted as the plain path counts them one by one: no bit is read
// for them, so the reader stays where it is, and a run (at most 62 modes)
// is shorter than one budget.
template <bool Listed>
[[gnu::always_inline]] inline bool followOwedV0s(RowDecode &row, SymbolStreams &streams) {
    uint32_t taken = 0;
    uint32_t end;
    const uint32_t owed = static_cast<uint32_t>(owedV0Count(streams.modes));
    const bool listing = row.recorder.room(owed);
    if constexpr (Listed) {
        const uint32_t last = followListedChanges(row.refChanges, row.b1Entry, owed, taken);
        // The landings lie after a0, where the V0 before them flipped.
        if (listing)
            row.recorder.flipAll(row.refChanges.at + row.b1Entry + 1, last - row.b1Entry);
        end = row.refChanges.at[last];
        // b1 is the change after the last landing.
        row.b1Entry = last + 1;
    } else {
        end = followChanges(row.refLine, row.width, row.a0, owed, taken, [&](uint32_t e) {
            if (listing)
                row.recorder.flip(e);
        });
    }
    if (!takeModes(row.budget, taken, streams.reader))
        return false;
    countModes(row, taken);
    copyPixelsOverOnes(row.curLine, row.refLine, row.rowPixels, row.a0, end);
    takeOwedV0s(streams.modes, static_cast<int32_t>(taken));
    row.colour ^= static_cast<int32_t>(taken & 1);
    row.a0 = end;
    return true;
}

template <bool Listed>
[[gnu::always_inline]] inline void applyVertical(RowDecode &row, int32_t m, SymbolStreams &streams) {
    ZORB_STRICT_FINDING(landsBeforeRowStart(m, row.b1, row.width, row.endOfRowRule),
                        STRICT_VL_BEFORE_ROW_START);
    const ModeLanding landing = verticalLanding(m, row.a0, row.b1, row.width, row.endOfRowRule);
    advanceTo(row, landing.a1);
    row.colour ^= 1;
    row.recorder.flip(row.a0);
    if (landing.handBack)
        handBackMode(streams.modes, m);
}

// b1 for a0 below width, after a mode: with the list, at the index that
// listedIndex() gives, else by a scan of refLine. From a vertical mode's
// landing the index is a step, not a search (b1IndexAfterVertical), so that
// the next mode's b1 waits on no compare; after PASS it is the change after
// b2; after a chain of V0 modes, the change after its last landing; after
// HORIZONTAL, whose runs may pass any number of changes, a search from the
// change below b1.
template <bool Listed, typename ListedIndex>
[[gnu::always_inline]] inline void takeB1(RowDecode &row, ListedIndex &&listedIndex) {
    if constexpr (Listed) {
        row.b1Entry = listedIndex();
        row.b1 = row.refChanges.at[row.b1Entry];
    } else {
        row.b1 = findB1(row.refLine, row.width, row.a0, row.colour);
    }
}

template <bool Listed>
[[gnu::always_inline]] inline void b1AfterVertical(RowDecode &row) {
    takeB1<Listed>(row, [&] { return b1IndexAfterVertical(row.refChanges, row.b1Entry, row.a0); });
}

// The first V0 of a V0_RUN (or a V0 still owed from the row before), then
// the V0 modes owed after it.
template <bool Listed>
[[gnu::always_inline]] inline bool applyV0WithOwed(RowDecode &row, SymbolStreams &streams) {
    applyVertical<Listed>(row, V0, streams);
    if (row.a0 >= row.width)
        return true;
    if (owedV0Count(streams.modes) > 0) {
        if (!followOwedV0s<Listed>(row, streams))
            return false;
        if (row.a0 < row.width)
            takeB1<Listed>(row, [&] { return row.b1Entry; }); // set by followOwedV0s
        return true;
    }
    b1AfterVertical<Listed>(row);
    return true;
}

// Both runs are read before either is applied; a second run of 0 reaches
// the end of the row.
[[gnu::always_inline]] inline bool applyHorizontal(RowDecode &row, SymbolStreams &streams) {
    const int32_t first = nextRunLength(streams, row.colour);
    if (first < 0)
        return false;
    const int32_t second = nextRunLength(streams, 1 - row.colour);
    if (second < 0)
        return false;
    advanceTo(row, row.a0 + static_cast<uint32_t>(first));
    row.recorder.flip(row.a0);
    uint32_t r2 = static_cast<uint32_t>(second);
    if (r2 == 0)
        r2 = row.a0 < row.width ? row.width - row.a0 : 0;
    if (row.colour == 1) // the second run has the other colour
        clearPixels(row.curLine, row.rowPixels, row.a0, r2);
    row.a0 += r2;
    row.recorder.flip(row.a0);
    return true;
}

template <bool Listed>
[[gnu::always_inline]] inline void applyPass(RowDecode &row, SymbolStreams &streams) {
    ModeLanding landing;
    if constexpr (Listed) {
        // b2 is the change after b1.
        landing = row.b1 == row.width ? ModeLanding{row.width, true}
                                      : ModeLanding{row.refChanges.at[row.b1Entry + 1], false};
    } else {
        landing = passLanding(row.refLine, row.width, row.b1);
    }
    advanceTo(row, landing.a1);
    if (landing.handBack)
        handBackMode(streams.modes, PASS);
}

// The row loop is one function: every step of a mode, down to the model
// walks and climbs, is always inline, so that a build at -O2 (as packagers
// make it) gets the loop that -O3's inlining limits allow. Called apart
// are only the rare steps: swaps, escapes, V0_RUN counts, long writes.
template <bool Listed>
[[gnu::always_inline]] inline bool decodeRowAgainst(RowDecode &row, SymbolStreams &streams) {
    ZORB_COUNT_WORK(++workCounters.codedRows);
    // Modes carried over from the rows before come first, through the
    // stream's general step; then the row takes new pairs, each second
    // mode straight after its first, and leaves a second mode pending only
    // when the row ends between the two. V0 modes are owed only after a
    // V0_RUN's first V0, which comes as V0_RUN, so that no other vertical
    // mode tests for them.
    bool carried = modesCarried(streams.modes);
    bool secondNext = false;
    for (;;) {
        if (!takeModes(row.budget, 1, streams.reader))
            return false;
        row.recorder.room(2);
        int32_t m;
        if (secondNext) {
            secondNext = false;
            m = takeSecondMode(streams);
        } else if (__builtin_expect(carried, 0)) {
            m = nextModeSymbol(streams);
            if (m == V0 && owedV0Count(streams.modes) > 0)
                m = V0_RUN;
            carried = modesCarried(streams.modes);
        } else {
            m = nextPairFirstMode(streams);
            secondNext = true;
        }
        if (m == MODE_INVALID)
            return false;
        countModes(row, 1);
        if (m <= VL4) {
            applyVertical<Listed>(row, m, streams);
            if (row.a0 < row.width)
                b1AfterVertical<Listed>(row);
        } else if (m == HORIZONTAL) {
            if (!applyHorizontal(row, streams))
                return false;
            if (row.a0 < row.width) {
                takeB1<Listed>(row, [&] {
                    // Every change before the one below b1 lies at or below a0.
                    uint32_t first = row.b1Entry - (row.b1Entry != 0 ? 1 : 0);
                    return b1Index(row.refChanges, first, row.a0, row.colour);
                });
            }
        } else if (m == PASS) {
            applyPass<Listed>(row, streams);
            if (row.a0 < row.width)
                takeB1<Listed>(row, [&] { return row.b1Entry + 2; });
        } else if (!applyV0WithOwed<Listed>(row, streams)) {
            return false;
        }
        if (row.a0 >= row.width) {
            if (secondNext)
                keepSecondMode(streams);
            return true;
        }
    }
}

} // namespace

bool decodeRow(const uint8_t *refLine, const RowChanges &refChanges, uint8_t *curLine, RowChanges &curChanges,
               const LineGeometry &geometry, bool endOfRowRule, SymbolStreams &streams) {
    // The row starts as colour 1, the colour that rows begin in and that
    // encoders make the page's background, and its runs of colour 0 are
    // cleared: most long runs are background, so the short runs that one
    // word holds are the ones written. Pixels that no run reaches are 0.
    // Nothing is written past the row's bytes: the byte after them keeps
    // the 1-bits that the line buffers are filled with.
    std::memset(curLine, 0xFF, geometry.bytesPerLine);
    const uint64_t perRow = maxModesPerRow(geometry.width);
    const bool listed = refChanges.complete != 0;
    ChangeRecorder recorder(curChanges);
    // The row starts after an imaginary pixel of colour 1: b1 is the first
    // change of refLine, at 0 when its pixel 0 has colour 0.
    RowDecode row{refLine,
                  refChanges,
                  curLine,
                  recorder,
                  geometry.width,
                  8 * static_cast<uint64_t>(geometry.bytesPerLine),
                  endOfRowRule,
                  0,
                  1,
                  listed ? refChanges.at[0] : initialB1(refLine, geometry.width),
                  0,
                  {perRow, perRow}};
    const bool decoded = listed ? decodeRowAgainst<true>(row, streams) : decodeRowAgainst<false>(row, streams);
    if (decoded) {
        recorder.finish(geometry.width);
        clearPixelsFrom(curLine, geometry.bytesPerLine, row.a0);
    }
    return decoded;
}

bool decodeRow(const uint8_t *refLine, uint8_t *curLine, const LineGeometry &geometry, bool endOfRowRule,
               SymbolStreams &streams) {
    RowChanges unlisted;
    unlisted.complete = 0;
    RowChanges changes;
    return decodeRow(refLine, unlisted, curLine, changes, geometry, endOfRowRule, streams);
}

} // namespace zorb
