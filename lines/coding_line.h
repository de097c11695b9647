// One coded row, painted into curLine against refLine from the mode stream:
// vertical modes land a changing element up to four pixels either side of
// b1, PASS moves a0 to b2, HORIZONTAL carries two runs. Every row starts in
// colour 1; a mode that ends a row at b1 = width is handed back to serve
// again as the first mode of the next coded row.
#ifndef ZORB_LINES_CODING_LINE_H
#define ZORB_LINES_CODING_LINE_H

#include <cstdint>

#include "codec/symbol_streams.h"
#include "lines/row_changes.h"

namespace zorb {

struct LineGeometry {
    uint32_t width;        // pixels of the row, at most 8 * bytesPerLine
    uint32_t bytesPerLine; // row bytes; each line buffer has one more
};

// The most modes one row may take: four times what any encoder needs.
inline uint64_t maxModesPerRow(uint32_t width) { return 4 * (static_cast<uint64_t>(width) + 16); }

// Decodes one row; endOfRowRule is endOfRowHandBack(pairMode). Returns
// false when the stream holds an invalid symbol; the row is then abandoned.
bool decodeRow(const uint8_t *refLine, uint8_t *curLine, const LineGeometry &geometry, bool endOfRowRule,
               SymbolStreams &streams);

// The same, with refLine's changes listed in refChanges (used when
// complete) and the row's own changes listed into curChanges.
bool decodeRow(const uint8_t *refLine, const RowChanges &refChanges, uint8_t *curLine, RowChanges &curChanges,
               const LineGeometry &geometry, bool endOfRowRule, SymbolStreams &streams);

} // namespace zorb

#endif
