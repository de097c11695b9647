// PNG through libpng: bilevel images out as 1-bit greyscale (0 = black),
// any PNG in.
#ifndef ZORB_TOOLS_PNG_IO_H
#define ZORB_TOOLS_PNG_IO_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bilevel_image.h"
#include "grey_image.h"
#include "resolution.h"

namespace zorb::tool {

bool isPng(const std::vector<uint8_t> &bytes);

bool writePng(const BilevelImage &image, std::vector<uint8_t> &out, std::string &error,
              std::optional<Resolution> resolution = std::nullopt);

bool readPng(const std::vector<uint8_t> &bytes, GreyImage &grey, std::string &error);

} // namespace zorb::tool

#endif
