/*
 * Builds the header as a zero-filled block of HEADER_SIZE bytes and stores each field at its
 * offset, so bytes no field covers stay 0; encodeZorb copies it over a placeholder of the same
 * size.
 */
#include "encoder/file_header_writer.h"

#include <cstring>

#include "filter/file_header.h"

namespace zorb {

std::vector<uint8_t> makeFileHeader(uint16_t width, uint16_t height, uint8_t flagsByte, uint16_t pairMode) {
    std::vector<uint8_t> header(HEADER_SIZE, 0);
    std::memcpy(header.data(), HEADER_MAGIC, sizeof HEADER_MAGIC);
    // Shifts put the low byte first whatever the host's byte order: width 1728 (0x06C0) becomes C0
    // 06.
    header[HEADER_WIDTH_OFFSET] = static_cast<uint8_t>(width);
    header[HEADER_WIDTH_OFFSET + 1] = static_cast<uint8_t>(width >> 8);
    header[HEADER_HEIGHT_OFFSET] = static_cast<uint8_t>(height);
    header[HEADER_HEIGHT_OFFSET + 1] = static_cast<uint8_t>(height >> 8);
    header[HEADER_KIND_OFFSET] = HEADER_KIND;
    header[HEADER_FLAGS_OFFSET] = flagsByte;
    header[HEADER_PAIR_MODE_OFFSET] = static_cast<uint8_t>(pairMode);
    header[HEADER_PAIR_MODE_OFFSET + 1] = static_cast<uint8_t>(pairMode >> 8);
    return header;
}

} // namespace zorb
