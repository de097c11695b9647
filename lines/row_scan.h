// Scanning and painting of one-bit rows, a byte at a time. Pixel p is the
// bit 0x80 >> (p mod 8) of byte p / 8; a 1-bit is colour 1.
#ifndef ZORB_LINES_ROW_SCAN_H
#define ZORB_LINES_ROW_SCAN_H

#include <array>
#include <cstdint>
#include <cstring>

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
// that hold pixels below width. Scans 64 pixels at a time: the row's
// bytes read as a big-endian word, inverted for a run of 1-bits, hold the
// run as leading zeros.
inline uint32_t runAt(const uint8_t *line, uint32_t width, uint32_t p) {
    if (p >= width)
        return 0;
    const uint64_t invert = pixelAt(line, p) ? ~uint64_t{0} : 0;
    const uint32_t rowBytes = (width + 7) >> 3;
    uint32_t byteIndex = p >> 3;
    uint32_t skip = p & 7; // pixels of the first byte before p
    uint32_t count = 0;
    while (byteIndex + 8 <= rowBytes) {
        uint64_t word;
        std::memcpy(&word, line + byteIndex, sizeof word);
        const uint64_t other = (__builtin_bswap64(word) ^ invert) << skip;
        if (other != 0) {
            count += static_cast<uint32_t>(__builtin_clzll(other));
            return count < width - p ? count : width - p;
        }
        count += 64 - skip;
        byteIndex += 8;
        skip = 0;
    }
    const uint32_t left = rowBytes - byteIndex;
    if (left != 0) {
        uint64_t word = 0;
        for (uint32_t i = 0; i < left; ++i)
            word |= static_cast<uint64_t>(line[byteIndex + i]) << (56 - 8 * i);
        const uint64_t inRow = ~uint64_t{0} << (64 - 8 * left);
        const uint64_t other = ((word ^ invert) & inRow) << skip;
        count += other != 0 ? static_cast<uint32_t>(__builtin_clzll(other)) : 8 * left - skip;
    }
    return count < width - p ? count : width - p;
}

// The bits of 64 pixels from byte byteIndex on, pixel 8 * byteIndex in the
// most significant bit; bytes from rowBytes on read as 0.
inline uint64_t pixelWord(const uint8_t *line, uint32_t byteIndex, uint32_t rowBytes) {
    uint64_t word = 0;
    if (byteIndex + 8 <= rowBytes) {
        std::memcpy(&word, line + byteIndex, sizeof word);
        return __builtin_bswap64(word);
    }
    for (uint32_t i = 0; byteIndex + i < rowBytes; ++i)
        word |= static_cast<uint64_t>(line[byteIndex + i]) << (56 - 8 * i);
    return word;
}

// The first changing element of refLine after a0 whose colour is not
// colour, or width when there is none (a0 < width): the first pixel e > a0
// of colour 1 - colour whose left neighbour has colour. Scans 64 pixels at
// a time for such a pair of neighbours.
inline uint32_t findB1(const uint8_t *refLine, uint32_t width, uint32_t a0, int32_t colour) {
    // Pixels of the colour sought become 1-bits. (With a0 = width - 1 the
    // only candidates lie at or past width, which gives width.)
    const uint64_t flip = colour == 0 ? 0 : ~uint64_t{0};
    const uint32_t rowBytes = (width + 7) >> 3;
    // The first word starts at the byte of pixel a0, so that it holds the
    // left neighbour of every pixel it may report; later words take that
    // neighbour from the word before.
    uint32_t byteIndex = a0 >> 3;
    uint64_t keep = ~uint64_t{0} >> ((a0 & 7) + 1); // pixels after a0
    uint64_t carry = 0;
    for (;;) {
        const uint64_t sought = pixelWord(refLine, byteIndex, rowBytes) ^ flip;
        const uint64_t starts = sought & ~((sought >> 1) | (carry << 63)) & keep;
        if (starts != 0) {
            const uint32_t e = 8 * byteIndex + static_cast<uint32_t>(__builtin_clzll(starts));
            return e < width ? e : width;
        }
        if (byteIndex + 8 >= rowBytes)
            return width;
        carry = sought & 1u;
        keep = ~uint64_t{0};
        byteIndex += 8;
    }
}

// Where a chain of up to `count` V0 modes ends that starts at a0, a
// changing element of refLine whose pixel has the current colour: each V0
// lands on the next changing element of refLine (the next b1), or at width,
// which ends the row. Returns the landing of the last V0 taken and sets
// taken to the number of V0 modes used (1 .. count; fewer when the row ends
// first). Requires a0 < width and count >= 1. landed(e) is called with
// every landing below width, in order.
template <typename Landed>
inline uint32_t followChanges(const uint8_t *refLine, uint32_t width, uint32_t a0, uint32_t count,
                              uint32_t &taken, Landed &&landed) {
    const uint32_t rowBytes = (width + 7) >> 3;
    uint32_t byteIndex = a0 >> 3;
    uint64_t keep = ~uint64_t{0} >> ((a0 & 7) + 1); // pixels after a0
    uint64_t carry = 0;
    taken = 0;
    for (;;) {
        const uint64_t word = pixelWord(refLine, byteIndex, rowBytes);
        uint64_t changes = (word ^ ((word >> 1) | (carry << 63))) & keep;
        while (changes != 0) {
            const uint32_t lead = static_cast<uint32_t>(__builtin_clzll(changes));
            const uint32_t e = 8 * byteIndex + lead;
            ++taken;
            if (e >= width)
                return width;
            landed(e);
            if (taken == count)
                return e;
            changes ^= uint64_t{1} << (63 - lead);
        }
        if (byteIndex + 8 >= rowBytes) {
            ++taken; // the next V0 finds b1 = width
            return width;
        }
        carry = word & 1u;
        keep = ~uint64_t{0};
        byteIndex += 8;
    }
}

inline uint32_t followChanges(const uint8_t *refLine, uint32_t width, uint32_t a0, uint32_t count,
                              uint32_t &taken) {
    return followChanges(refLine, width, a0, count, taken, [](uint32_t) {});
}

// copyPixelsOverOnes for a span that crosses a 64-pixel window or lies
// near the end of the lines: two words, or bytes. Out of line, so that the
// common span stays small enough to inline into the row loop.
[[gnu::noinline]] inline void copyPixelsOverOnesApart(uint8_t *into, const uint8_t *source, uint64_t bufferPixels,
                                                      uint32_t from, uint32_t to) {
    const uint64_t skip = from & 7;
    const uint64_t n = to - from;
    if (from + 120 < (bufferPixels & ~uint64_t{7}) && n <= 128 - skip) {
        // The span's bits in the 128 pixels from byte from / 8: the first
        // word from skip on, and the n - (64 - skip) > 0 bits that spill
        // into the second.
        const uint64_t spill = n + skip - 64;
        const uint64_t firstMask = __builtin_bswap64(~uint64_t{0} >> skip);
        const uint64_t secondMask = __builtin_bswap64(~uint64_t{0} << (64 - spill));
        uint8_t *at = into + (from >> 3);
        const uint8_t *in = source + (from >> 3);
        uint64_t word[2];
        uint64_t pixels[2];
        std::memcpy(word, at, sizeof word);
        std::memcpy(pixels, in, sizeof pixels);
        word[0] &= pixels[0] | ~firstMask;
        word[1] &= pixels[1] | ~secondMask;
        std::memcpy(at, word, sizeof word);
        return;
    }
    uint32_t first = from >> 3;
    const uint32_t last = (to - 1) >> 3;
    const uint8_t head = static_cast<uint8_t>(0xFF >> (from & 7));
    const uint8_t tail = static_cast<uint8_t>(0xFF00 >> (((to - 1) & 7) + 1));
    if (first == last) {
        into[first] &= static_cast<uint8_t>(source[first] | ~(head & tail));
        return;
    }
    into[first] &= static_cast<uint8_t>(source[first] | ~head);
    for (++first; first + 8 <= last; first += 8)
        std::memcpy(into + first, source + first, 8);
    for (; first < last; ++first)
        into[first] = source[first];
    into[last] &= static_cast<uint8_t>(source[last] | ~tail);
}

// Sets pixels from .. to - 1 of `into`, all of them 1 beforehand, to those
// of `source`; both lines hold bufferPixels pixels, and to is at most that.
// A span within one 64-pixel window whose eight bytes lie in both is
// AND-ed in as a word, one within two such windows as two words.
[[gnu::always_inline]] inline void copyPixelsOverOnes(uint8_t *into, const uint8_t *source, uint64_t bufferPixels,
                                                      uint32_t from, uint32_t to) {
    if (from >= to)
        return;
    const uint64_t skip = from & 7;
    const uint64_t n = to - from;
    if (__builtin_expect(from + 56 < (bufferPixels & ~uint64_t{7}) && n <= 64 - skip, 1)) {
        const uint64_t mask = __builtin_bswap64((~uint64_t{0} << (64 - n)) >> skip);
        uint64_t word;
        uint64_t pixels;
        std::memcpy(&word, into + (from >> 3), sizeof word);
        std::memcpy(&pixels, source + (from >> 3), sizeof pixels);
        word &= pixels | ~mask;
        std::memcpy(into + (from >> 3), &word, sizeof word);
        return;
    }
    copyPixelsOverOnesApart(into, source, bufferPixels, from, to);
}

// b1 at the start of a row, which begins after an imaginary pixel of colour 1.
inline uint32_t initialB1(const uint8_t *refLine, uint32_t width) {
    return pixelAt(refLine, 0) == 0 ? 0 : runAt(refLine, width, 0);
}

// clearPixels for a run that crosses a 64-pixel window or lies near the
// end of the line: byte by byte. Out of line, so that the common run stays
// small enough to inline into the row loop.
[[gnu::noinline]] inline void clearPixelsApart(uint8_t *line, uint64_t bufferPixels, uint64_t p, uint64_t n) {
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
        *byte &= static_cast<uint8_t>(~(leftMask[take] >> k));
        count -= take;
        ++byte;
    }
    while (count >= 8) {
        *byte++ = 0;
        count -= 8;
    }
    if (count != 0)
        *byte &= static_cast<uint8_t>(~leftMask[count]);
}

// Sets pixels p to p + n - 1 to 0, never beyond pixel bufferPixels - 1. A
// run within one 64-pixel window whose eight bytes lie in the buffer is
// AND-ed in as one word.
[[gnu::always_inline]] inline void clearPixels(uint8_t *line, uint64_t bufferPixels, uint64_t p, uint64_t n) {
    const uint64_t skip = p & 7;
    // The common run: 1 .. 64 - skip pixels, with eight whole bytes of the
    // buffer from p's on (p + 56 below the buffer's last whole byte's end),
    // so that the run cannot reach past the buffer either.
    if (__builtin_expect(p + 56 < (bufferPixels & ~uint64_t{7}) && n - 1 < 64 - skip, 1)) {
        const uint64_t bits = (~uint64_t{0} << (64 - n)) >> skip;
        uint64_t word;
        std::memcpy(&word, line + (p >> 3), sizeof word);
        word &= ~__builtin_bswap64(bits);
        std::memcpy(line + (p >> 3), &word, sizeof word);
        return;
    }
    clearPixelsApart(line, bufferPixels, p, n);
}

// Sets every pixel from p to the end of the line's first `bytes` bytes to
// 0: what no run of a decoded row reached. Rows have a few bytes of padding
// at most, so a byte loop serves.
inline void clearPixelsFrom(uint8_t *line, uint32_t bytes, uint64_t p) {
    const uint64_t first = p >> 3;
    if (first >= bytes)
        return;
    line[first] &= leftMask[p & 7];
    for (uint64_t i = first + 1; i < bytes; ++i)
        line[i] = 0;
}

} // namespace zorb

#endif
