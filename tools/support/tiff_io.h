// TIFF through libtiff: bilevel images out as one strip of CCITT Group 4
// with MinIsWhite; in, any TIFF that libtiff reads (first page).
#ifndef ZORB_TOOLS_TIFF_IO_H
#define ZORB_TOOLS_TIFF_IO_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bilevel_image.h"
#include "grey_image.h"
#include "resolution.h"

namespace zorb::tool {

bool isTiff(const std::vector<uint8_t> &bytes);

bool writeTiff(const BilevelImage &image, std::vector<uint8_t> &out, std::string &error,
               std::optional<Resolution> resolution = std::nullopt);

// A 1-bit image comes back in image directly; any other kind through grey
// (greyscale, palette or colour, read as RGBA).
struct TiffPicture {
    bool bilevel = false;
    BilevelImage image;
    GreyImage grey;
};

// page: the directory to read, from 0.
bool readTiff(const std::vector<uint8_t> &bytes, TiffPicture &picture, std::string &error, uint32_t page = 0);

} // namespace zorb::tool

#endif
