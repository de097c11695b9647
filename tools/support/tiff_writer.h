// TIFF out through libtiff, one row at a time: each image one strip of
// CCITT Group 4, MinIsWhite (a 1-bit is black, as in our rows). Made for
// several pages, it writes a multi-page document: a directory per page,
// each marked as a page with its PageNumber.
#ifndef ZORB_TOOLS_TIFF_WRITER_H
#define ZORB_TOOLS_TIFF_WRITER_H

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "byte_output.h"
#include "resolution.h"
#include "row_sink.h"
#include "status.h"

namespace zorb::tool {

class TiffWriter final : public RowSink {
public:
    // pages: how many images the file takes (1: a plain image). resolution,
    // when given, goes into every page.
    explicit TiffWriter(ByteOutput &out, std::optional<Resolution> resolution = std::nullopt, uint32_t pages = 1);
    ~TiffWriter() override;
    TiffWriter(const TiffWriter &) = delete;
    TiffWriter &operator=(const TiffWriter &) = delete;

    Status beginImage(uint32_t width, uint32_t height) override;
    Status writeRow(const uint8_t *row) override;
    Status finish() override;

    struct State; // the libtiff handle and the file it writes

private:
    std::unique_ptr<State> state_;
};

} // namespace zorb::tool

#endif
