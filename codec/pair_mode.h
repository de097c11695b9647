// The two rules of the header's 16-bit pairMode, for the decoder and the
// encoder alike: whether pairs begin with a flag bit, and whether a mode
// that ends a row at b1 = width is handed back to the next row.
#ifndef ZORB_CODEC_PAIR_MODE_H
#define ZORB_CODEC_PAIR_MODE_H

#include <cstdint>

namespace zorb {

// pairMode 0 and 1 have no flag bits; every other value has them (the whole
// 16-bit value counts, so 0x0100 has them too).
inline bool pairFlagsEnabled(uint32_t pairMode) { return pairMode > 1; }

// pairMode 0 lands VL modes at width - offset inside the row; any other
// value ends the row with them and hands them back, as it does VR and PASS.
inline bool endOfRowHandBack(uint32_t pairMode) { return pairMode != 0; }

} // namespace zorb

#endif
