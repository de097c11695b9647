// Scanning and painting of one-bit rows, a byte at a time. Pixel p is the
// bit 0x80 >> (p mod 8) of byte p / 8; a 1-bit is colour 1.
#ifndef ZORB_LINES_ROW_SCAN_H
#define ZORB_LINES_ROW_SCAN_H

#include <array>
#include <cstdint>

namespace zorb {

namespace detail {

constexpr std::array<uint8_t, 256> makeTopZeros() {
    std::array<uint8_t, 256> table{};
    for (int i = 0; i < 256; ++i) {
        int n = 0;
        while (n < 8 && (i & (0x80 >> n)) == 0)
            ++n;
        table[i] = static_cast<uint8_t>(n);
    }
    return table;
}

constexpr std::array<uint8_t, 256> makeTopOnes() {
    std::array<uint8_t, 256> table{};
    for (int i = 0; i < 256; ++i) {
        int n = 0;
        while (n < 8 && (i & (0x80 >> n)) != 0)
            ++n;
        table[i] = static_cast<uint8_t>(n);
    }
    return table;
}

} // namespace detail

// pixelMask[i] = 0x80 >> i.
inline constexpr std::array<uint8_t, 8> pixelMask = {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01};
// leftMask[i]: the top i bits set.
inline constexpr std::array<uint8_t, 9> leftMask = {0x00, 0x80, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC, 0xFE, 0xFF};
// 0-bits (1-bits) of a byte before its first 1-bit (0-bit), from the top.
inline constexpr std::array<uint8_t, 256> topZeros = detail::makeTopZeros();
inline constexpr std::array<uint8_t, 256> topOnes = detail::makeTopOnes();

inline int32_t pixelAt(const uint8_t *line, uint32_t p) {
    return (line[p >> 3] & pixelMask[p & 7]) != 0;
}

// Number of consecutive pixels from p onward with the colour of pixel p,
// counting none at or beyond width; 0 when p >= width. Reads only bytes
// that hold pixels below width.
inline uint32_t runAt(const uint8_t *line, uint32_t width, uint32_t p) {
    if (p >= width)
        return 0;
    const uint8_t *byte = line + (p >> 3);
    const uint8_t *table = pixelAt(line, p) ? topOnes.data() : topZeros.data();
    uint32_t limit = width - p;
    uint32_t count = 0;
    const uint32_t k = p & 7;
    if (k != 0) {
        uint32_t c = table[static_cast<uint8_t>(*byte << k)];
        if (c > 8 - k)
            c = 8 - k;
        if (c > limit)
            c = limit;
        if (k + c < 8)
            return c;
        count = c;
        limit -= c;
        ++byte;
    }
    while (limit >= 8) {
        const uint32_t c = table[*byte];
        count += c;
        if (c < 8)
            return count;
        limit -= 8;
        ++byte;
    }
    if (limit != 0) {
        const uint32_t c = table[*byte];
        count += c < limit ? c : limit;
    }
    return count;
}

// The first changing element of refLine after a0 whose colour is not
// colour, or width when there is none (a0 < width).
inline uint32_t findB1(const uint8_t *refLine, uint32_t width, uint32_t a0, int32_t colour) {
    const uint32_t q = a0 + runAt(refLine, width, a0);
    if (q >= width)
        return width;
    if (pixelAt(refLine, q) != colour)
        return q;
    return q + runAt(refLine, width, q);
}

// b1 at the start of a row, which begins after an imaginary pixel of colour 1.
inline uint32_t initialB1(const uint8_t *refLine, uint32_t width) {
    return pixelAt(refLine, 0) == 0 ? 0 : runAt(refLine, width, 0);
}

// Sets pixels p to p + n - 1 to 1, never beyond pixel bufferPixels - 1.
inline void paint(uint8_t *line, uint64_t bufferPixels, uint64_t p, uint64_t n) {
    uint64_t end = p + n;
    if (end > bufferPixels)
        end = bufferPixels;
    if (p >= end)
        return;
    uint8_t *byte = line + (p >> 3);
    const uint32_t k = static_cast<uint32_t>(p & 7);
    uint64_t count = end - p;
    if (k != 0) {
        const uint32_t take = count < 8 - k ? static_cast<uint32_t>(count) : 8 - k;
        *byte |= static_cast<uint8_t>(leftMask[take] >> k);
        count -= take;
        ++byte;
    }
    while (count >= 8) {
        *byte++ = 0xFF;
        count -= 8;
    }
    if (count != 0)
        *byte |= leftMask[count];
}

} // namespace zorb

#endif
