// Ordinary image files in and out of the tool: PNG, PBM and TIFF out for
// zorb decode; PNG, PBM/PGM/PPM and TIFF in for zorb encode.
#ifndef ZORB_TOOLS_IMAGE_IO_H
#define ZORB_TOOLS_IMAGE_IO_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bilevel_image.h"
#include "image_input.h"
#include "pixel_limit.h"

namespace zorb::tool {

enum class ImageFormat { png, pbm, tiff };

// "png", "pbm", "tiff" (also "tif"); nothing for any other name.
std::optional<ImageFormat> formatNamed(const std::string &name);
// The format that a path's extension names (.png, .pbm, .tif, .tiff).
std::optional<ImageFormat> formatOfPath(const std::string &path);
// The extension written for a format, with its dot.
const char *extensionOf(ImageFormat format);

// The file's bytes in the given format (an image in memory; image_writer.h
// writes rows as they come).
bool formatImage(const BilevelImage &image, ImageFormat format, std::vector<uint8_t> &out,
                 std::string &error);

struct ReadOptions {
    // Pixels with a luminance below this (1-255) become black. Without
    // it, only images that are already black and white are accepted.
    std::optional<int> threshold;
    // Images of more pixels are refused before their pixels are allocated
    // (--max-pixels).
    uint64_t maxPixels = DEFAULT_MAX_PIXELS;
};

// Reads PNG, PBM, PGM, PPM or TIFF, told apart by their first bytes.
bool readImage(ImageInput &input, const ReadOptions &options, BilevelImage &image, std::string &error);

// readImage on bytes in memory.
bool parseImage(const std::vector<uint8_t> &bytes, const ReadOptions &options, BilevelImage &image,
                std::string &error);

// readImage on a file ("-" is stdin), read only as far as the image needs.
bool readImageFile(const std::string &path, const ReadOptions &options, BilevelImage &image,
                   std::string &error);

} // namespace zorb::tool

#endif
