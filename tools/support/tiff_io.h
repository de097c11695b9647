// Reading TIFF through libtiff: any TIFF that libtiff reads, checked before
// allocating (the writer is tiff_writer.h).
#ifndef ZORB_TOOLS_TIFF_IO_H
#define ZORB_TOOLS_TIFF_IO_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bilevel_image.h"
#include "image_input.h"
#include "status.h"

namespace zorb::tool {

bool isTiff(const std::vector<uint8_t> &bytes);

// Reads a page of any TIFF that libtiff reads. The size is checked
// against maxPixels, and every strip or tile against the file, before
// anything is allocated; 1-bit pages are read a row at a time at 1 bit, 8-
// and 16-bit grey and RGB a row at a time, anything else in bands through
// libtiff's RGBA reader. Damage (a decoder's complaint, a strip past the
// end) fails the read with libtiff's message about it.
// page: the directory to read, from 0.
Status readTiff(ImageInput &input, std::optional<int> threshold, uint64_t maxPixels, BilevelImage &image,
                uint32_t page = 0);

// The number of pages (directories) of a TIFF, at least 1; the input is
// then still at its start.
Status countTiffPages(ImageInput &input, uint32_t &pages);

} // namespace zorb::tool

#endif
