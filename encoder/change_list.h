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

// Reads pixels below width of row, which must hold (width + 63) / 64 * 8 bytes.
void findChanges(const uint8_t *row, uint32_t width, std::vector<uint32_t> &changes);

// The first change at or after index from whose position is above a0 (at or
// above a0 when inclusive) and that turns the row away from colour.
inline uint32_t firstChangeAway(const std::vector<uint32_t> &changes, uint32_t from, uint32_t a0,
                                int32_t colour, bool inclusive) {
    uint32_t i = from;
    while (i > 0 && (changes[i - 1] > a0 || (inclusive && changes[i - 1] == a0)))
        --i;
    while (changes[i] < a0 || (!inclusive && changes[i] == a0))
        ++i;
    // Even changes turn to colour 0, odd ones to colour 1.
    if (static_cast<int32_t>(i & 1) == colour)
        ++i;
    return i;
}

} // namespace zorb

#endif
