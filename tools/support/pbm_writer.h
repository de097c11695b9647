// Raw portable bitmaps (P4) out, one row at a time.
#ifndef ZORB_TOOLS_PBM_WRITER_H
#define ZORB_TOOLS_PBM_WRITER_H

#include "byte_output.h"
#include "row_sink.h"
#include "status.h"

namespace zorb::tool {

class PbmWriter final : public RowSink {
public:
    explicit PbmWriter(ByteOutput &out) : out_(out) {}
    Status beginImage(uint32_t width, uint32_t height) override;
    Status writeRow(const uint8_t *row) override;
    Status finish() override;

private:
    ByteOutput &out_;
    bool begun_ = false;
    size_t rowBytes_ = 0;
    uint32_t rowsLeft_ = 0;
};

} // namespace zorb::tool

#endif
