// The loop over line pairs: rows 2i and 2i + 1 form pair i. When the header
// allows it, a flag bit per pair says that only the second row is coded and
// the first is interpolated; an odd height ends with a half pair of one row.
#ifndef ZORB_LINES_LINE_PAIRS_H
#define ZORB_LINES_LINE_PAIRS_H

#include <cstdint>

#include "filter/decoder_state.h"
#include "lines/coding_line.h"

namespace zorb {

struct LineBuffers {
    uint8_t *curLine;    // role: the row being decoded
    uint8_t *refLine;    // role: the last coded row
    uint8_t *interpLine; // the interpolated row of a flagged pair
};

// pairMode 0 and 1 have no flag bits; every other value has them.
inline bool pairFlagsEnabled(uint32_t pairMode) { return pairMode > 1; }

// ceil(height / 2) for a positive height, 0 or less otherwise.
inline int32_t pairCountFor(int32_t height) { return height / 2 + height % 2; }

// Decodes and delivers every pair. Returns RESULT_OK, or RESULT_INVALID_DATA
// when the stream holds an invalid symbol (nothing is delivered after it).
// The line roles in buffers are exchanged as decoding proceeds.
int32_t decodeLinePairs(DecoderState &state, LineBuffers &buffers, const LineGeometry &geometry,
                        int32_t height);

} // namespace zorb

#endif
