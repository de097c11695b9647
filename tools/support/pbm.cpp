/*
 * Reads both PBM forms into a bilevel image: after a common header, raw rows are read straight
 * into the builder's row memory, while plain digits are turned into bits one by one. The size
 * limits are checked before the dimensions are narrowed or multiplied. The caller's image is
 * assigned only once all rows are in.
 */
#include "pbm.h"

#include <string>

#include "grey_image.h"
#include "netpbm_scanner.h"

namespace zorb::tool {

Status readPbm(ImageInput &input, uint64_t maxPixels, BilevelImage &image) {
    uint8_t magic[2] = {0, 0};
    if (input.read(magic, 2) != 2 || magic[0] != 'P' || (magic[1] != '4' && magic[1] != '1'))
        return Failure{"not a PBM file (P1 or P4)"};
    const bool raw = magic[1] == '4';
    NetpbmScanner scan{input};
    uint64_t width = 0, height = 0;
    // Only a raw raster needs the header's end consumed exactly, since its next byte is already
    // pixels.
    if (!scan.number(width, UINT32_MAX) || !scan.number(height, UINT32_MAX) || (raw && !scan.endOfHeader()))
        return Failure{"bad PBM header"};
    if (Status status = checkImageLimits(width, height, maxPixels); !status)
        return status;
    BilevelBuilder rows(static_cast<uint32_t>(width), static_cast<uint32_t>(height), std::nullopt);
    // Rounds up to whole bytes: 10 pixels take 2. A 10x3 image then needs 6 bytes raw but 30
    // plain.
    const uint64_t rowBytes = (width + 7) / 8;
    // A raw raster is rowBytes a row; a plain one at least a byte a pixel.
    const uint64_t needed = raw ? rowBytes * height : width * height;
    if (const auto left = input.remaining(); left && *left < needed)
        return Failure{raw ? "PBM data is truncated" : "PBM data is truncated or malformed"};
    if (input.remaining())
        rows.reserveAll();
    for (uint32_t y = 0; y < height; ++y) {
        uint8_t *row = rows.nextRow();
        if (raw) {
            if (input.read(row, rowBytes) != rowBytes)
                return Failure{input.failed() ? input.readError() : "PBM data is truncated"};
            continue;
        }
        for (uint32_t x = 0; x < width; ++x) {
            // White space is optional between plain pixels, so "0110" and "0 1 1 0" read alike.
            scan.skipSpace();
            const int c = input.get();
            if (c != '0' && c != '1')
                return Failure{"PBM data is truncated or malformed"};
            // Bits are only ever set, which relies on nextRow giving a cleared row. Pixel 10 is
            // byte 1, mask 0x80 >> 2 = 0x20.
            if (c == '1')
                row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
        }
    }
    image = rows.finish();
    return {};
}

Status parsePbm(const std::vector<uint8_t> &bytes, BilevelImage &image) {
    ImageInput input = ImageInput::ofBytes(bytes.data(), bytes.size());
    return readPbm(input, UINT64_MAX, image);
}

} // namespace zorb::tool
