// The image's rows as the decoder's lines hold them: 1-bits are colour 1,
// which is black or white by the polarity (invert: 0-bits are colour 1).
#ifndef ZORB_ENCODER_CODED_ROWS_H
#define ZORB_ENCODER_CODED_ROWS_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zorb {

struct CodedRows {
    uint32_t width = 0;
    uint32_t height = 0;
    size_t rowBytes = 0;
    const uint8_t *rows = nullptr;
    size_t stride = 0;
    bool invert = false;

    const uint8_t *image(uint32_t y) const { return rows + y * stride; }
    // Row y in the decoder's bits, in line (rowBytes bytes or more).
    const uint8_t *coded(uint32_t y, std::vector<uint8_t> &line) const {
        if (!invert)
            return image(y);
        const uint8_t *in = image(y);
        for (size_t i = 0; i < rowBytes; ++i)
            line[i] = static_cast<uint8_t>(~in[i]);
        return line.data();
    }
};

} // namespace zorb

#endif
