// The 24-byte file header: "ZORB", 12 bytes not read, width and height
// (16-bit little-endian), kindByte 1, flagsByte, pairMode (16-bit).
#ifndef ZORB_FILTER_FILE_HEADER_H
#define ZORB_FILTER_FILE_HEADER_H

#include <cstdint>

namespace zorb {

inline constexpr int32_t HEADER_SIZE = 24;
inline constexpr int32_t HEADER_WIDTH_OFFSET = 16;
inline constexpr int32_t HEADER_HEIGHT_OFFSET = 18;
inline constexpr int32_t HEADER_KIND_OFFSET = 20;
inline constexpr int32_t HEADER_FLAGS_OFFSET = 21;
inline constexpr int32_t HEADER_PAIR_MODE_OFFSET = 22;
inline constexpr uint8_t HEADER_KIND = 1;
inline constexpr char HEADER_MAGIC[4] = {'Z', 'O', 'R', 'B'};

inline uint32_t readLittleEndian16(const uint8_t *bytes) {
    return static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8);
}

// flagsByte bits 4-5: 0 or 1 give layout code 2, 2 or 3 give 0.
inline int32_t layoutCodeFor(uint8_t flagsByte) { return (flagsByte & 0x20) == 0 ? 2 : 0; }

// Rows padded to a multiple of 4 bytes, times the height.
inline int32_t imageSizeFor(int32_t width, int32_t height, int32_t bitsPerPixel) {
    const uint32_t rowBytes = ((static_cast<uint32_t>(width) * static_cast<uint32_t>(bitsPerPixel) + 31) / 32) * 4;
    return static_cast<int32_t>(rowBytes * static_cast<uint32_t>(height));
}

} // namespace zorb

#endif
