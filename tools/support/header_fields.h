// What a ZORB file's header says about how it was written, beyond what
// fltInfo reports: the pair mode, which bit value is black, the level-2
// run escape width and the layout bits.
#ifndef ZORB_TOOLS_HEADER_FIELDS_H
#define ZORB_TOOLS_HEADER_FIELDS_H

#include <cstdint>
#include <string>

#include "status.h"

namespace zorb::tool {

struct HeaderFields {
    uint16_t width = 0;
    uint16_t height = 0;
    uint8_t kindByte = 0;
    uint8_t flagsByte = 0;
    uint16_t pairMode = 0;
    uint64_t fileSize = 0;

    // Pair modes 0 and 1 code every row; any other value adds a flag bit
    // per pair of rows.
    bool pairFlags() const { return pairMode > 1; }
    // Polarity bits 0-3: any of them set makes palette entry 1 black, so a
    // 1-bit is black; all clear, a 0-bit is black.
    int blackBit() const { return (flagsByte & 0x0F) != 0 ? 1 : 0; }
    int layoutBits() const { return (flagsByte >> 4) & 3; }
    // Level-2 run-length escapes: 3 raw bits unless bit 6 or 7 is set.
    int escapeBits() const { return (flagsByte & 0xC0) == 0 ? 3 : 6; }
};

// Reads the first 24 bytes of the file at path and its size. Fails when
// the file cannot be read or is shorter than a header.
Status readHeaderFields(const std::string &path, HeaderFields &fields);

// The same from bytes already read (at least 24).
HeaderFields headerFieldsOf(const uint8_t *header, uint64_t fileSize);

} // namespace zorb::tool

#endif
