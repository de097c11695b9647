// The uncoded first row of a flagged pair, built from the coded rows above
// (R) and below (D) it. Where R and D agree the row takes their value; where
// they differ it is 1 unless the transition rule clears it, which happens
// only inside a run of at least three 0-bits of the row holding 0 there,
// when the other row has a 0-bit within two pixels.
#ifndef ZORB_LINES_INTERPOLATE_H
#define ZORB_LINES_INTERPOLATE_H

#include <cstdint>

namespace zorb {

// Writes the first bytesPerLine bytes of interpLine; reads pixels below
// width of refLine and curLine only (width at most 8 * bytesPerLine). Rows
// narrower than 7 pixels have no interior: every pixel is R OR D there.
void interpolateLine(const uint8_t *refLine, const uint8_t *curLine, uint8_t *interpLine,
                     uint32_t width, uint32_t bytesPerLine);

// The rule at interior pixel p (3 <= p <= width - 4), where the first line
// holds 0 and the lines differ; a no-op when F has a 1-bit at p - 1 .. p + 1.
void resolveTransition(const uint8_t *first, const uint8_t *second, uint32_t p,
                       uint8_t *interpLine);

} // namespace zorb

#endif
