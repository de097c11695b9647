// Ordinary image files in and out of the tool: PNG, PBM and TIFF out for
// zorb decode; PNG, PBM/PGM/PPM and TIFF in for zorb encode.
#ifndef ZORB_TOOLS_IMAGE_IO_H
#define ZORB_TOOLS_IMAGE_IO_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bilevel_image.h"
#include "resolution.h"

namespace zorb::tool {

enum class ImageFormat { png, pbm, tiff };

// "png", "pbm", "tiff" (also "tif"); nothing for any other name.
std::optional<ImageFormat> formatNamed(const std::string &name);
// The format that a path's extension names (.png, .pbm, .tif, .tiff).
std::optional<ImageFormat> formatOfPath(const std::string &path);
// The extension written for a format, with its dot.
const char *extensionOf(ImageFormat format);

// The file's bytes in the given format; resolution, when given, goes into
// PNG (pHYs) and TIFF (XResolution, YResolution).
bool formatImage(const BilevelImage &image, ImageFormat format, std::vector<uint8_t> &out,
                 std::string &error, std::optional<Resolution> resolution = std::nullopt);

struct ReadOptions {
    // Pixels with a luminance below this (1-255) become black. Without
    // it, only images that are already black and white are accepted.
    std::optional<int> threshold;
};

// Reads PNG, PBM, PGM, PPM or TIFF, told apart by their first bytes.
bool parseImage(const std::vector<uint8_t> &bytes, const ReadOptions &options, BilevelImage &image,
                std::string &error);

// parseImage on a file's content.
bool readImageFile(const std::string &path, const ReadOptions &options, BilevelImage &image,
                   std::string &error);

} // namespace zorb::tool

#endif
