// TIFF out through libtiff, one row at a time: a bilevel image as one
// strip of CCITT Group 4, MinIsWhite (a 1-bit is black, as in our rows).
#ifndef ZORB_TOOLS_TIFF_WRITER_H
#define ZORB_TOOLS_TIFF_WRITER_H

#include <memory>
#include <vector>

#include "byte_output.h"
#include "row_sink.h"

namespace zorb::tool {

class TiffWriter final : public RowSink {
public:
    explicit TiffWriter(ByteOutput &out);
    ~TiffWriter() override;
    TiffWriter(const TiffWriter &) = delete;
    TiffWriter &operator=(const TiffWriter &) = delete;

    bool beginImage(uint32_t width, uint32_t height, std::string &error) override;
    bool writeRow(const uint8_t *row, std::string &error) override;
    bool finish(std::string &error) override;

    struct State; // the libtiff handle and the file it writes

private:
    std::unique_ptr<State> state_;
};

} // namespace zorb::tool

#endif
