// Rows written as text, pixel 0 first ("1111 0000"; spaces are ignored),
// and plain pixel-by-pixel views of one-bit rows for the line tests.
#ifndef ZORB_TESTS_LINE_TEXT_H
#define ZORB_TESTS_LINE_TEXT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zorb::testing {

inline int pixelOf(const uint8_t *row, size_t p) { return (row[p / 8] >> (7 - p % 8)) & 1; }

inline void setPixel(uint8_t *row, size_t p, int value) {
    const uint8_t mask = static_cast<uint8_t>(0x80 >> (p % 8));
    row[p / 8] = static_cast<uint8_t>(value ? row[p / 8] | mask : row[p / 8] & ~mask);
}

// Writes the pixels of text from pixel 0 on; pixels it does not name keep
// their bits.
inline void writeText(uint8_t *row, const std::string &text) {
    size_t p = 0;
    for (char c : text)
        if (c == '0' || c == '1')
            setPixel(row, p++, c == '1');
}

// The first pixels of a row as text, in groups of four.
inline std::string textOf(const uint8_t *row, size_t pixels) {
    std::string text;
    for (size_t p = 0; p < pixels; ++p) {
        if (p != 0 && p % 4 == 0)
            text.push_back(' ');
        text.push_back(pixelOf(row, p) ? '1' : '0');
    }
    return text;
}

// The same text, regrouped as textOf groups it.
inline std::string normalised(const std::string &text) {
    std::string bits;
    for (char c : text)
        if (c == '0' || c == '1')
            bits.push_back(c);
    std::string grouped;
    for (size_t i = 0; i < bits.size(); ++i) {
        if (i != 0 && i % 4 == 0)
            grouped.push_back(' ');
        grouped.push_back(bits[i]);
    }
    return grouped;
}

inline std::vector<int> pixelsOf(const uint8_t *row, size_t width) {
    std::vector<int> pixels(width);
    for (size_t p = 0; p < width; ++p)
        pixels[p] = pixelOf(row, p);
    return pixels;
}

} // namespace zorb::testing

#endif
