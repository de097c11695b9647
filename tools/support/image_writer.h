// The image writers by format, and an image in memory written through one.
#ifndef ZORB_TOOLS_IMAGE_WRITER_H
#define ZORB_TOOLS_IMAGE_WRITER_H

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bilevel_image.h"
#include "byte_output.h"
#include "image_io.h"
#include "resolution.h"
#include "row_sink.h"
#include "status.h"

namespace zorb::tool {

struct WriterSettings {
    // Pixels per inch (--dpi): PNG's pHYs, TIFF's XResolution and
    // YResolution, a PDF's page size (DEFAULT_PDF_DPI without it).
    std::optional<Resolution> resolution;
    // The images one output takes: more than one makes a document, in a
    // format that holds pages (holdsPages).
    uint32_t pages = 1;
};

// Whether one file of format can hold several images as pages (TIFF, PDF).
bool holdsPages(ImageFormat format);

// A writer of format into out (which must outlive it).
std::unique_ptr<RowSink> makeImageWriter(ImageFormat format, ByteOutput &out, const WriterSettings &settings = {});

// Writes a whole image: begin, every row, finish.
Status writeImage(const BilevelImage &image, ImageFormat format, ByteOutput &out);

// writeImage into memory: the file's bytes in the given format.
Status formatImage(const BilevelImage &image, ImageFormat format, std::vector<uint8_t> &out);

} // namespace zorb::tool

#endif
