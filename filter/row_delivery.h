// The single place through which rows reach the host: it numbers them,
// sets their flags and stops at the BitmapDesc height.
#ifndef ZORB_FILTER_ROW_DELIVERY_H
#define ZORB_FILTER_ROW_DELIVERY_H

#include <cstdint>

#include "filter/decoder_state.h"

namespace zorb {

// Flags of the row with the given index: ROW_FIRST for row 0, ROW_LAST when
// it is the last row of the ImageInfo height.
uint32_t rowFlags(int32_t rowIndex, int32_t imageHeight);

// Hands the row to the RowCallback unless the host's height is reached.
void deliverRow(DecoderState &state, uint8_t *row);

} // namespace zorb

#endif
