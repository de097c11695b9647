// The loop over line pairs: rows 2i and 2i + 1 form pair i. When the header
// allows it, a flag bit per pair says that only the second row is coded and
// the first is interpolated; an odd height ends with a half pair of one row.
#ifndef ZORB_LINES_LINE_PAIRS_H
#define ZORB_LINES_LINE_PAIRS_H

#include <cstdint>

#include "codec/symbol_streams.h"
#include "lines/coding_line.h"
#include "lines/row_sink.h"

namespace zorb {

struct LineBuffers {
    uint8_t *curLine;    // role: the row being decoded
    uint8_t *refLine;    // role: the last coded row
    uint8_t *interpLine; // the interpolated row of a flagged pair
};

// What the loop decodes: the geometry of the rows, how many the host takes
// and the header's pairMode.
struct PairLoopSettings {
    LineGeometry geometry;
    int32_t height;    // BitmapDesc height
    uint32_t pairMode;
};

// ceil(height / 2) for a positive height, 0 or less otherwise.
inline int32_t pairCountFor(int32_t height) { return height / 2 + height % 2; }

// Decodes every pair and sends each row to rows, in row order. Returns
// false when the stream holds an invalid symbol (nothing is sent after it).
// The line roles in buffers are exchanged as decoding proceeds.
bool decodeLinePairs(SymbolStreams &streams, LineBuffers &buffers, const PairLoopSettings &settings,
                     const RowSink &rows);

} // namespace zorb

#endif
