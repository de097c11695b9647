// Multi-page documents out of zorb decode: the pages go in one after the
// other, each as a row sink (begin an image, its rows top first, finish
// it), and the document's bytes come out at the end.
#ifndef ZORB_TOOLS_DOCUMENT_WRITER_H
#define ZORB_TOOLS_DOCUMENT_WRITER_H

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "resolution.h"

namespace zorb::tool {

class DocumentWriter {
public:
    virtual ~DocumentWriter() = default;
    // Starts the next page. Each call returns false with the reason when
    // the page or the document cannot be written.
    virtual bool beginImage(uint32_t width, uint32_t height, std::string &error) = 0;
    // One row of the page: ceil(width / 8) bytes, pixel 0 in the most
    // significant bit, 1 = black, the bits past the width clear.
    virtual bool row(const uint8_t *bits, std::string &error) = 0;
    virtual bool finishImage(std::string &error) = 0;
    // Ends the document and hands over its bytes.
    virtual bool finish(std::vector<uint8_t> &out, std::string &error) = 0;
};

// A TIFF with one directory per page, each one strip of CCITT G4 with
// MinIsWhite and, when given, the resolution. pageCount, when known, goes
// into each page's PageNumber.
std::unique_ptr<DocumentWriter> makeTiffDocument(std::optional<Resolution> resolution, uint32_t pageCount);

// A PDF with one page per image, each page the size of its image at the
// resolution (DEFAULT_PDF_DPI when not given), the image carried as CCITT
// G4 as it was encoded.
std::unique_ptr<DocumentWriter> makePdfDocument(std::optional<Resolution> resolution);

} // namespace zorb::tool

#endif
