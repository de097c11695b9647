// Portable bitmaps (PBM): P4 (raw) and P1 (plain) in, P4 out.
#ifndef ZORB_TOOLS_PBM_H
#define ZORB_TOOLS_PBM_H

#include <string>
#include <vector>

#include "bilevel_image.h"

namespace zorb::tool {

// Parses a PBM file's bytes. On failure returns false with the reason.
bool parsePbm(const std::vector<uint8_t> &bytes, BilevelImage &image, std::string &error);

// The P4 form of an image.
std::vector<uint8_t> formatPbm(const BilevelImage &image);

} // namespace zorb::tool

#endif
