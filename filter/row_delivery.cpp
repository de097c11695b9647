/*
 * Turns each decoded row into one host callback: the sink's lambda recovers the RowDelivery from
 * its context pointer, and rowsDelivered supplies the index.
 */
#include "filter/row_delivery.h"

namespace zorb {

uint32_t rowFlags(int32_t rowIndex, int32_t imageHeight) {
    uint32_t flags = ROW_ALWAYS;
    if (rowIndex == 0)
        flags |= ROW_FIRST;
    // Widened to 64 bits so that adding 1 cannot overflow.
    if (static_cast<int64_t>(rowIndex) + 1 == imageHeight)
        flags |= ROW_LAST;
    return flags;
}

void deliverRow(RowDelivery &delivery, uint8_t *row) {
    if (delivery.rowsDelivered >= delivery.bitmap->height)
        return;
    const int32_t index = delivery.rowsDelivered;
    const uint32_t flags = rowFlags(index, delivery.imageInfo->height);
    // The callback's result changes nothing.
    (void)delivery.rowCallback(delivery.imageInfo, delivery.bitmap, row, flags, index, 1, delivery.userData);
    delivery.rowsDelivered = index + 1;
}

// The sink keeps the address of delivery, which must therefore outlive it.
RowSink rowSinkFor(RowDelivery &delivery) {
    return RowSink{[](void *context, uint8_t *row) { deliverRow(*static_cast<RowDelivery *>(context), row); },
                   &delivery};
}

} // namespace zorb
