// Reading portable bitmaps (PBM): P4 (raw) and P1 (plain); the writer is
// pbm_writer.h.
#ifndef ZORB_TOOLS_PBM_H
#define ZORB_TOOLS_PBM_H

#include <cstdint>
#include <string>
#include <vector>

#include "bilevel_image.h"
#include "image_input.h"
#include "status.h"

namespace zorb::tool {

// Reads a PBM file of at most maxPixels pixels (and 65535 either way); the
// size is checked before anything is allocated, and against what is left of
// the input when that is known.
Status readPbm(ImageInput &input, uint64_t maxPixels, BilevelImage &image);

// readPbm on a file's bytes, without a pixel limit.
Status parsePbm(const std::vector<uint8_t> &bytes, BilevelImage &image);

} // namespace zorb::tool

#endif
