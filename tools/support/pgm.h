// Greymaps and pixmaps (PGM P2/P5, PPM P3/P6), read into a GreyImage for
// the encoder; any maxval up to 65535.
#ifndef ZORB_TOOLS_PGM_H
#define ZORB_TOOLS_PGM_H

#include <cstdint>
#include <string>
#include <vector>

#include "grey_image.h"

namespace zorb::tool {

bool parseGreyNetpbm(const std::vector<uint8_t> &bytes, GreyImage &grey, std::string &error);

} // namespace zorb::tool

#endif
