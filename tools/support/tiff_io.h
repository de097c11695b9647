// TIFF in through libtiff: any TIFF that libtiff reads (first page);
// tiff_writer.h writes them.
#ifndef ZORB_TOOLS_TIFF_IO_H
#define ZORB_TOOLS_TIFF_IO_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bilevel_image.h"
#include "grey_image.h"

namespace zorb::tool {

bool isTiff(const std::vector<uint8_t> &bytes);

// A 1-bit image comes back in image directly; any other kind through grey
// (greyscale, palette or colour, read as RGBA).
struct TiffPicture {
    bool bilevel = false;
    BilevelImage image;
    GreyImage grey;
};

bool readTiff(const std::vector<uint8_t> &bytes, TiffPicture &picture, std::string &error);

} // namespace zorb::tool

#endif
