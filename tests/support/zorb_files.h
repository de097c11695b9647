// Tiny hand-made ZORB files for tests: a header builder and a few
// bitstreams whose bits are explained where they are defined.
#ifndef ZORB_TESTS_ZORB_FILES_H
#define ZORB_TESTS_ZORB_FILES_H

#include <cstdint>
#include <vector>

namespace zorb::testing {

struct HeaderFields {
    uint16_t width = 8;
    uint16_t height = 2;
    uint8_t kindByte = 1;
    uint8_t flagsByte = 0;
    uint16_t pairMode = 0;
    char magic[4] = {'Z', 'O', 'R', 'B'};
    uint8_t unread = 0; // value of the 12 bytes at offsets 4 to 15
};

// The 24-byte header followed by the given bitstream bytes.
inline std::vector<uint8_t> zorbFile(const HeaderFields &h, const std::vector<uint8_t> &bitstream = {}) {
    std::vector<uint8_t> file(h.magic, h.magic + 4);
    file.insert(file.end(), 12, h.unread);
    file.push_back(static_cast<uint8_t>(h.width));
    file.push_back(static_cast<uint8_t>(h.width >> 8));
    file.push_back(static_cast<uint8_t>(h.height));
    file.push_back(static_cast<uint8_t>(h.height >> 8));
    file.push_back(h.kindByte);
    file.push_back(h.flagsByte);
    file.push_back(static_cast<uint8_t>(h.pairMode));
    file.push_back(static_cast<uint8_t>(h.pairMode >> 8));
    file.insert(file.end(), bitstream.begin(), bitstream.end());
    return file;
}

// An 8 x 2 image, pairMode 0. Its 39 bits code the pair (HORIZONTAL, VR1)
// in the pair model of context 4, the runs 4 (colour 1) and 0 (colour 0),
// and the pair (VL2, V0) in the pair model of context 3, every symbol
// entering its model by escape. Loaded with width 8 and bytesPerLine 1 it
// gives row 0 = 0xF0 (flags 7) and row 1 = 0xFB (flags 11).
inline const std::vector<uint8_t> END_TO_END_BITSTREAM = {0xE4, 0x38, 0x90, 0x23, 0x68};

inline std::vector<uint8_t> endToEndFile(uint8_t flagsByte = 0) {
    HeaderFields h;
    h.flagsByte = flagsByte;
    return zorbFile(h, END_TO_END_BITSTREAM);
}

// A stream that decodes three rows and then meets an invalid mode (use
// pairMode 0 and a height of 4 or more). Every model starts with END = 0
// and ESCAPE = 1.
//   0        pair model, context 4: END (188) = first mode 11 (V0_RUN),
//            second mode 12
//   1 000011 repeat model: ESCAPE, then the count 3 in 6 raw bits
// The count gives three V0 modes; against a reference row of 1-bits each
// V0 closes a whole row, so rows 0, 1 and 2 are decoded as all 1-bits.
// Row 3 then takes the pending second mode 12, which is invalid.
inline const std::vector<uint8_t> INVALID_AFTER_THREE_ROWS = {0x43}; // 0100 0011

} // namespace zorb::testing

#endif
