// Images with several pages: the directories of a TIFF, the images of a
// netpbm stream (PBM, PGM, PPM and PAM images one after another, as
// netpbm tools write them to a pipe).
#ifndef ZORB_TOOLS_IMAGE_PAGES_H
#define ZORB_TOOLS_IMAGE_PAGES_H

#include <cstdint>
#include <string>
#include <vector>

#include "bilevel_image.h"
#include "image_io.h"

namespace zorb::tool {

// The number of pages in the image file's bytes: TIFF directories, or the
// whole netpbm images of a stream (bytes after the last whole image are
// left to the reader of that image, as in a single image); 1 for anything
// else.
uint32_t countPages(const std::vector<uint8_t> &bytes);

// Reads page index (from 0) as parseImage reads a whole file.
bool parseImagePage(const std::vector<uint8_t> &bytes, uint32_t index, const ReadOptions &options,
                    BilevelImage &image, std::string &error);

// The whole images of a netpbm stream, in order; none when bytes does not
// start with one.
struct NetpbmImage {
    size_t start;
    size_t length;
};
std::vector<NetpbmImage> netpbmImages(const std::vector<uint8_t> &bytes);

} // namespace zorb::tool

#endif
