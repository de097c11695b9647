// Raw portable bitmaps (P4) out, one row at a time.
#ifndef ZORB_TOOLS_PBM_WRITER_H
#define ZORB_TOOLS_PBM_WRITER_H

#include "byte_output.h"
#include "row_sink.h"

namespace zorb::tool {

class PbmWriter final : public RowSink {
public:
    explicit PbmWriter(ByteOutput &out) : out_(out) {}
    bool beginImage(uint32_t width, uint32_t height, std::string &error) override;
    bool writeRow(const uint8_t *row, std::string &error) override;
    bool finish(std::string &error) override;

private:
    ByteOutput &out_;
    bool begun_ = false;
    size_t rowBytes_ = 0;
    uint32_t rowsLeft_ = 0;
};

} // namespace zorb::tool

#endif
