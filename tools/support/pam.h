// Portable arbitrary maps (PAM, P7), as pamthreshold and the other netpbm
// tools write them: tuple types BLACKANDWHITE, GRAYSCALE and RGB, each
// with or without _ALPHA, maxval 1 to 65535.
#ifndef ZORB_TOOLS_PAM_H
#define ZORB_TOOLS_PAM_H

#include <cstdint>
#include <string>
#include <vector>

#include "bilevel_image.h"
#include "grey_image.h"

namespace zorb::tool {

bool isPam(const std::vector<uint8_t> &bytes);

// A BLACKANDWHITE map without alpha comes back in image, 1 bit a pixel
// (bilevel true); any other through grey. Sizes are checked before
// anything is allocated.
struct PamPicture {
    bool bilevel = false;
    BilevelImage image;
    GreyImage grey;
};

bool readPam(const std::vector<uint8_t> &bytes, PamPicture &picture, std::string &error);

// The length in bytes of the PAM image at the start of bytes (header and
// raster), or 0 when its header is not a whole, valid PAM header.
size_t pamImageLength(const uint8_t *bytes, size_t size);

} // namespace zorb::tool

#endif
