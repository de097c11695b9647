// Reading PNG through libpng (the writer is png_writer.h).
#ifndef ZORB_TOOLS_PNG_IO_H
#define ZORB_TOOLS_PNG_IO_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bilevel_image.h"
#include "image_input.h"
#include "status.h"

namespace zorb::tool {

bool isPng(const std::vector<uint8_t> &bytes);

// Any PNG: 1-bit greyscale straight into the bitmap, every other kind a row
// at a time through 8-bit RGBA shown over white. The size is checked against
// maxPixels before anything is allocated.
Status readPng(ImageInput &input, std::optional<int> threshold, uint64_t maxPixels, BilevelImage &image);

} // namespace zorb::tool

#endif
