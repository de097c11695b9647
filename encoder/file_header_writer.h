// The 24-byte file header the encoder writes before the stream.
#ifndef ZORB_ENCODER_FILE_HEADER_WRITER_H
#define ZORB_ENCODER_FILE_HEADER_WRITER_H

#include <cstdint>
#include <vector>

namespace zorb {

std::vector<uint8_t> makeFileHeader(uint16_t width, uint16_t height, uint8_t flagsByte, uint16_t pairMode);

} // namespace zorb

#endif
