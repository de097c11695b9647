// Ordinary image files in and out of the tool: the formats zorb decode
// writes (PNG, PBM, TIFF, PDF; image_writer.h writes them), and PNG,
// PBM/PGM/PPM/PAM and TIFF read in for zorb encode.
#ifndef ZORB_TOOLS_IMAGE_IO_H
#define ZORB_TOOLS_IMAGE_IO_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bilevel_image.h"
#include "image_input.h"
#include "pixel_limit.h"
#include "status.h"

namespace zorb::tool {

enum class ImageFormat { png, pbm, tiff, pdf };

// "png", "pbm", "tiff" (also "tif"), "pdf", in any case; nothing for any
// other name.
std::optional<ImageFormat> formatNamed(const std::string &name);
// The format that a path's extension names (.png, .pbm, .tif, .tiff, .pdf).
std::optional<ImageFormat> formatOfPath(const std::string &path);
// The extension written for a format, with its dot.
const char *extensionOf(ImageFormat format);

struct ReadOptions {
    // Pixels with a luminance below this (1-255) become black. Without
    // it, only images that are already black and white are accepted.
    std::optional<int> threshold;
    // Images of more pixels are refused before their pixels are allocated
    // (--max-pixels).
    uint64_t maxPixels = DEFAULT_MAX_PIXELS;
    // The page of a TIFF to read (its directory, from 0); the pages of a
    // netpbm stream come one after another instead (image_pages.h).
    uint32_t tiffPage = 0;
};

// Reads PNG, PBM, PGM, PPM, PAM or TIFF, told apart by their first bytes:
// the first image of a netpbm stream, the first page of a TIFF.
Status readImage(ImageInput &input, const ReadOptions &options, BilevelImage &image);

// readImage on bytes in memory.
Status parseImage(const std::vector<uint8_t> &bytes, const ReadOptions &options, BilevelImage &image);

// readImage on a file ("-" is stdin), read only as far as the image needs.
Status readImageFile(const std::string &path, const ReadOptions &options, BilevelImage &image);

} // namespace zorb::tool

#endif
