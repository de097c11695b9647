// Portable bitmaps (PBM) in: P4 (raw) and P1 (plain); pbm_writer.h writes them.
#ifndef ZORB_TOOLS_PBM_H
#define ZORB_TOOLS_PBM_H

#include <string>
#include <vector>

#include "bilevel_image.h"

namespace zorb::tool {

// Parses a PBM file's bytes. On failure returns false with the reason.
bool parsePbm(const std::vector<uint8_t> &bytes, BilevelImage &image, std::string &error);

} // namespace zorb::tool

#endif
