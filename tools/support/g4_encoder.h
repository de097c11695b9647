// CCITT Group 4 coding of a bilevel image, row by row, with libtiff's
// codec: the bare G4 data, as a PDF's /CCITTFaxDecode filter takes it
// (/K -1, 0-bits white, no byte alignment). What it holds is a row and the
// coded bytes.
#ifndef ZORB_TOOLS_G4_ENCODER_H
#define ZORB_TOOLS_G4_ENCODER_H

#include <cstdint>
#include <string>
#include <vector>

#include "status.h"
#include "tiff_memory.h"

namespace zorb::tool {

class G4Encoder {
public:
    // Starts an image of width x height (both above 0).
    Status begin(uint32_t width, uint32_t height);
    // One row of (width + 7) / 8 bytes, 1-bits black.
    Status row(const uint8_t *bits);
    // After the last row: the G4 data of the image.
    Status finish(std::vector<uint8_t> &g4);

private:
    std::vector<uint8_t> bytes_; // the TIFF that libtiff writes
    TiffMemory memory_;
    TiffFirstError messages_;
    TiffHandle tiff_;
    std::vector<uint8_t> row_; // libtiff takes rows it may write to
    uint32_t height_ = 0, rows_ = 0;
};

} // namespace zorb::tool

#endif
