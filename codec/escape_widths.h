// Raw bits that bring a new symbol into each kind of model: a value that a
// model has not seen is written as its ESCAPE symbol and then these bits.
#ifndef ZORB_CODEC_ESCAPE_WIDTHS_H
#define ZORB_CODEC_ESCAPE_WIDTHS_H

#include <cstdint>

namespace zorb {

// The run models of one colour: levels 0, 1 and 2 of a run length.
inline constexpr int32_t RUN_LEVELS = 3;
// Levels 0 and 1; level 2 is 3 or 6 bits by the header (level2EscapeBitsFor).
inline constexpr int32_t RUN_ESCAPE_BITS[RUN_LEVELS] = {6, 5, 3};
inline constexpr int32_t REPEAT_ESCAPE_BITS = 6;
inline constexpr int32_t NIBBLE_ESCAPE_BITS = 4;
inline constexpr int32_t SPLIT_ESCAPE_BITS = 4;

// Level-2 run escapes are 3 bits unless flagsByte bit 6 or 7 is set.
inline int32_t level2EscapeBitsFor(uint8_t flagsByte) { return (flagsByte & 0xC0) == 0 ? 3 : 6; }

// The escape width of run level `level` under the header's level-2 width.
inline int32_t runEscapeBits(int32_t level, int32_t level2EscapeBits) {
    return level == 2 ? level2EscapeBits : RUN_ESCAPE_BITS[level];
}

} // namespace zorb

#endif
