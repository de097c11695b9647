// Greymaps and pixmaps (PGM P2/P5, PPM P3/P6), read into a bilevel image:
// any maxval up to 65535, black and white only unless a threshold is given.
#ifndef ZORB_TOOLS_PGM_H
#define ZORB_TOOLS_PGM_H

#include <cstdint>
#include <optional>
#include <string>

#include "bilevel_image.h"
#include "image_input.h"
#include "status.h"

namespace zorb::tool {

// The size is checked against maxPixels and what is left of the input
// before anything is allocated.
Status readGreyNetpbm(ImageInput &input, std::optional<int> threshold, uint64_t maxPixels, BilevelImage &image);

} // namespace zorb::tool

#endif
