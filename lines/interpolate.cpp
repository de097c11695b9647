#include "lines/interpolate.h"

#include <cstring>

#include "lines/row_scan.h"

namespace zorb {

namespace {

inline void clearPixel(uint8_t *line, uint32_t p) {
    line[p >> 3] = static_cast<uint8_t>(line[p >> 3] & ~pixelMask[p & 7]);
}

} // namespace

void resolveTransition(const uint8_t *first, const uint8_t *second, uint32_t p,
                       uint8_t *interpLine) {
    const uint8_t *f = first;
    const uint8_t *s = second;
    if (pixelAt(f, p - 1) || pixelAt(f, p) || pixelAt(f, p + 1))
        return;
    if (pixelAt(interpLine, p)) {
        if (!pixelAt(s, p - 1) || !pixelAt(s, p + 1) ||
            (!pixelAt(s, p - 2) && !pixelAt(f, p + 2)) ||
            (!pixelAt(s, p + 2) && !pixelAt(f, p - 2)))
            clearPixel(interpLine, p);
    }
    if (pixelAt(interpLine, p - 1) && !pixelAt(s, p - 3))
        clearPixel(interpLine, p - 1);
    if (!pixelAt(s, p + 3))
        clearPixel(interpLine, p + 1);
}

void interpolateLine(const uint8_t *refLine, const uint8_t *curLine, uint8_t *interpLine,
                     uint32_t width, uint32_t bytesPerLine) {
    // Every pixel starts as R OR D (bits past width stay 1): a pixel where the
    // rows agree keeps their value, and the rule below only ever clears pixels
    // where they differ.
    std::memset(interpLine, 0xFF, bytesPerLine);
    const uint32_t fullBytes = width >> 3;
    for (uint32_t i = 0; i < fullBytes; ++i)
        interpLine[i] = static_cast<uint8_t>(refLine[i] | curLine[i]);
    if ((width & 7) != 0) {
        const uint8_t inRow = leftMask[width & 7];
        interpLine[fullBytes] = static_cast<uint8_t>(
            ((refLine[fullBytes] | curLine[fullBytes]) & inRow) | static_cast<uint8_t>(~inRow));
    }
    if (width < 7)
        return;

    // The rule runs only where the rows differ, and its conditions read R and
    // D alone, so scanning the differing pixels in any order gives the result.
    const uint32_t lastInterior = width - 4;
    for (uint32_t byteIndex = 0; byteIndex <= (lastInterior >> 3); ++byteIndex) {
        const uint8_t differ = static_cast<uint8_t>(refLine[byteIndex] ^ curLine[byteIndex]);
        if (differ == 0)
            continue;
        for (uint32_t bit = 0; bit < 8; ++bit) {
            if ((differ & pixelMask[bit]) == 0)
                continue;
            const uint32_t p = (byteIndex << 3) + bit;
            if (p < 3 || p > lastInterior)
                continue;
            if (pixelAt(refLine, p) == 0)
                resolveTransition(refLine, curLine, p, interpLine);
            else
                resolveTransition(curLine, refLine, p, interpLine);
        }
    }
}

} // namespace zorb
