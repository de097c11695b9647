#include "pbm.h"

#include "netpbm_scanner.h"

#include <cctype>
#include <string>

namespace zorb::tool {

bool parsePbm(const std::vector<uint8_t> &bytes, BilevelImage &image, std::string &error) {
    if (bytes.size() < 2 || bytes[0] != 'P' || (bytes[1] != '4' && bytes[1] != '1')) {
        error = "not a PBM file (P1 or P4)";
        return false;
    }
    const bool raw = bytes[1] == '4';
    NetpbmScanner scan{bytes};
    uint64_t width = 0, height = 0;
    if (!scan.number(width, UINT32_MAX) || !scan.number(height, UINT32_MAX)) {
        error = "bad PBM header";
        return false;
    }
    if (width * height > (uint64_t{1} << 34)) {
        error = "PBM image too large";
        return false;
    }
    image = BilevelImage::blank(static_cast<uint32_t>(width), static_cast<uint32_t>(height));
    if (raw) {
        // Exactly one white-space byte ends the header of a raw PBM.
        if (scan.pos >= bytes.size() || !std::isspace(bytes[scan.pos])) {
            error = "bad PBM header";
            return false;
        }
        ++scan.pos;
        const size_t needed = image.rowBytes() * height;
        if (bytes.size() - scan.pos < needed) {
            error = "PBM data is truncated";
            return false;
        }
        std::copy(bytes.begin() + static_cast<std::ptrdiff_t>(scan.pos),
                  bytes.begin() + static_cast<std::ptrdiff_t>(scan.pos + needed), image.bits.begin());
        image.clearPadding();
        return true;
    }
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            scan.skipSpace();
            if (scan.pos >= bytes.size() || (bytes[scan.pos] != '0' && bytes[scan.pos] != '1')) {
                error = "PBM data is truncated or malformed";
                return false;
            }
            if (bytes[scan.pos++] == '1')
                image.row(y)[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
        }
    }
    return true;
}

} // namespace zorb::tool
