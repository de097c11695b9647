#include "filter/row_delivery.h"

namespace zorb {

uint32_t rowFlags(int32_t rowIndex, int32_t imageHeight) {
    uint32_t flags = ROW_ALWAYS;
    if (rowIndex == 0)
        flags |= ROW_FIRST;
    if (static_cast<int64_t>(rowIndex) + 1 == imageHeight)
        flags |= ROW_LAST;
    return flags;
}

void deliverRow(DecoderState &state, uint8_t *row) {
    if (state.rowsDelivered >= state.bitmap->height)
        return;
    const int32_t index = state.rowsDelivered;
    const uint32_t flags = rowFlags(index, state.imageInfo->height);
    // The callback's result changes nothing.
    (void)state.rowCallback(state.imageInfo, state.bitmap, row, flags, index, 1, state.userData);
    state.rowsDelivered = index + 1;
}

} // namespace zorb
