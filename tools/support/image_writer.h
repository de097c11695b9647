// The image writers by format, and an image in memory written through one.
#ifndef ZORB_TOOLS_IMAGE_WRITER_H
#define ZORB_TOOLS_IMAGE_WRITER_H

#include <memory>
#include <string>

#include "bilevel_image.h"
#include "byte_output.h"
#include "image_io.h"
#include "row_sink.h"

namespace zorb::tool {

// A writer of format into out (which must outlive it).
std::unique_ptr<RowSink> makeImageWriter(ImageFormat format, ByteOutput &out);

// Writes a whole image: begin, every row, finish.
bool writeImage(const BilevelImage &image, ImageFormat format, ByteOutput &out, std::string &error);

} // namespace zorb::tool

#endif
