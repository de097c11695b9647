// PNG out through libpng, one row at a time: a bilevel image as 1-bit
// greyscale (where a 0-bit is black).
#ifndef ZORB_TOOLS_PNG_WRITER_H
#define ZORB_TOOLS_PNG_WRITER_H

#include <memory>
#include <optional>

#include "byte_output.h"
#include "resolution.h"
#include "row_sink.h"
#include "status.h"

namespace zorb::tool {

class PngWriter final : public RowSink {
public:
    // resolution, when given, goes into a pHYs chunk.
    explicit PngWriter(ByteOutput &out, std::optional<Resolution> resolution = std::nullopt);
    ~PngWriter() override;
    PngWriter(const PngWriter &) = delete;
    PngWriter &operator=(const PngWriter &) = delete;

    Status beginImage(uint32_t width, uint32_t height) override;
    Status writeRow(const uint8_t *row) override;
    Status finish() override;

    struct State; // libpng's records and the jump back from its errors

private:
    std::unique_ptr<State> state_;
};

} // namespace zorb::tool

#endif
