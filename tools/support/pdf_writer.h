// PDF out through qpdf: a page per image, each image carried as the CCITT
// G4 of its rows (never re-encoded), each page the size of its image at the
// resolution (DEFAULT_PDF_DPI when none is given). Rows are coded as they
// come; what the writer holds is a row and the coded pages, and the
// document goes to the output at finish.
#ifndef ZORB_TOOLS_PDF_WRITER_H
#define ZORB_TOOLS_PDF_WRITER_H

#include <memory>
#include <optional>

#include "byte_output.h"
#include "resolution.h"
#include "row_sink.h"
#include "status.h"

namespace zorb::tool {

class PdfWriter final : public RowSink {
public:
    explicit PdfWriter(ByteOutput &out, std::optional<Resolution> resolution = std::nullopt);
    ~PdfWriter() override;
    PdfWriter(const PdfWriter &) = delete;
    PdfWriter &operator=(const PdfWriter &) = delete;

    // Each image begun is a page; the one before it is complete.
    Status beginImage(uint32_t width, uint32_t height) override;
    Status writeRow(const uint8_t *row) override;
    Status finish() override;

    struct State; // the document, the G4 coder of the page being written

private:
    std::unique_ptr<State> state_;
};

} // namespace zorb::tool

#endif
