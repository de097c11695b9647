// The single place through which rows reach the host: it numbers them,
// sets their flags and stops at the BitmapDesc height.
#ifndef ZORB_FILTER_ROW_DELIVERY_H
#define ZORB_FILTER_ROW_DELIVERY_H

#include <cstdint>

#include "lines/row_sink.h"
#include "zorbflt.h"

namespace zorb {

// Where rows go, and how many have gone.
struct RowDelivery {
    ImageInfo *imageInfo; // its height decides ROW_LAST
    BitmapDesc *bitmap;   // its height caps the rows delivered
    RowCallback rowCallback;
    uint32_t userData;
    int32_t rowsDelivered; // and so the index of the next row
};

// Flags of the row with the given index: ROW_FIRST for row 0, ROW_LAST when
// it is the last row of the ImageInfo height.
uint32_t rowFlags(int32_t rowIndex, int32_t imageHeight);

// Hands the row to the RowCallback unless the host's height is reached.
void deliverRow(RowDelivery &delivery, uint8_t *row);

// The pair loop's view of delivery: every row it sends goes to deliverRow.
RowSink rowSinkFor(RowDelivery &delivery);

} // namespace zorb

#endif
