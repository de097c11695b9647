// An image writer that takes its rows one at a time, top row first, so
// that what it holds is a few rows however tall the image is.
//
// A writer is made for one output (a ByteOutput). The caller begins an
// image with its size, hands over exactly height rows and, after the last
// image, calls finish; only then is the output complete. A format with one
// image per file refuses a second beginImage; a document format may take
// several images as pages. After any false the writer is left as it is:
// the caller drops the output.
#ifndef ZORB_TOOLS_ROW_SINK_H
#define ZORB_TOOLS_ROW_SINK_H

#include <cstdint>
#include <string>

#include "status.h"

namespace zorb::tool {

class RowSink {
public:
    virtual ~RowSink() = default;
    // Starts an image of width x height pixels.
    virtual Status beginImage(uint32_t width, uint32_t height) = 0;
    // One row of (width + 7) / 8 bytes: pixel 0 in the most significant bit
    // of the first byte, 1 = black, the bits past the width 0.
    virtual Status writeRow(const uint8_t *row) = 0;
    // Completes the output after the last row of the last image.
    virtual Status finish() = 0;
};

} // namespace zorb::tool

#endif
