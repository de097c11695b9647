// Which rows the stream codes, in the decoder's order, and the flag bit
// before each pair: the mirror of the decoder's pair loop. With flag bits,
// a pair whose first row is interpolated (exactly, or always when lossy)
// codes only its second row.
#ifndef ZORB_ENCODER_PAIR_PLAN_H
#define ZORB_ENCODER_PAIR_PLAN_H

#include <cstdint>
#include <vector>

#include "encoder/coded_rows.h"
#include "encoder/encoder.h"

namespace zorb {

// The interpolation takes three pixels from each end of the row; narrower
// rows have none that every decoder makes alike.
inline constexpr uint32_t MIN_INTERPOLATED_WIDTH = 3;

struct CodedRow {
    uint32_t y;
    int32_t flagBefore; // the pair's flag bit before the row, or -1: none
};

std::vector<CodedRow> planPairs(const CodedRows &rows, uint32_t pairMode, Interpolation interpolation);

} // namespace zorb

#endif
