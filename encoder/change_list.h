// The changing elements of a row: the pixels whose colour differs from the
// pixel before them, the row starting after an imaginary pixel of colour 1.
// Change i turns the row to colour 0 when i is even and to colour 1 when it
// is odd. The list ends with sentinels at width.
#ifndef ZORB_ENCODER_CHANGE_LIST_H
#define ZORB_ENCODER_CHANGE_LIST_H

#include <cstdint>
#include <vector>

namespace zorb {

inline constexpr int32_t CHANGE_LIST_SENTINELS = 4;

// Reads the (width + 7) / 8 bytes of row; invert takes its 0-bits as colour 1.
void findChanges(const uint8_t *row, uint32_t width, bool invert, std::vector<uint32_t> &changes);

} // namespace zorb

#endif
