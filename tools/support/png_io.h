// PNG in through libpng: any PNG (png_writer.h writes them).
#ifndef ZORB_TOOLS_PNG_IO_H
#define ZORB_TOOLS_PNG_IO_H

#include <cstdint>
#include <string>
#include <vector>

#include "bilevel_image.h"
#include "grey_image.h"

namespace zorb::tool {

bool isPng(const std::vector<uint8_t> &bytes);

bool readPng(const std::vector<uint8_t> &bytes, GreyImage &grey, std::string &error);

} // namespace zorb::tool

#endif
