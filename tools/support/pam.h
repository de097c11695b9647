// Portable arbitrary maps (PAM, P7), as pamthreshold and the other netpbm
// tools write them: tuple types BLACKANDWHITE, GRAYSCALE and RGB, each
// with or without _ALPHA, maxval 1 to 65535.
#ifndef ZORB_TOOLS_PAM_H
#define ZORB_TOOLS_PAM_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bilevel_image.h"
#include "image_input.h"
#include "status.h"

namespace zorb::tool {

// Whether the first bytes of a file are a PAM's ("P7" and a line end).
bool isPam(const std::vector<uint8_t> &magic);

// Reads one PAM image, a row at a time into the bitmap. Without a threshold
// only black and white pixels (seen over white) are taken. The size is
// checked against maxPixels, and the raster against what is left of the
// input when that is known, before anything is allocated.
Status readPam(ImageInput &input, std::optional<int> threshold, uint64_t maxPixels, BilevelImage &image);

} // namespace zorb::tool

#endif
