// The PDF writer, through qpdf: a page per image, each image one XObject
// whose stream is the page's CCITT G4 data, written as it is (qpdf leaves
// streams with specialised filters alone), so a page costs what its G4
// costs.
// This code uses std::shared_ptr throughout, none of qpdf's PointerHolder.
#define POINTERHOLDER_TRANSITION 4
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <cstdio>
#include <exception>
#include <memory>

#include "document_writer.h"
#include "g4_encoder.h"

namespace zorb::tool {

namespace {

std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.4f", value);
    return text;
}

class PdfDocument final : public DocumentWriter {
public:
    explicit PdfDocument(std::optional<Resolution> resolution)
        : resolution_(resolution.value_or(Resolution{DEFAULT_PDF_DPI, DEFAULT_PDF_DPI})) {
        pdf_.emptyPDF();
    }

    bool beginImage(uint32_t width, uint32_t height, std::string &error) override {
        width_ = width, height_ = height;
        return g4_.begin(width, height, error);
    }

    bool row(const uint8_t *bits, std::string &error) override { return g4_.row(bits, error); }

    bool finishImage(std::string &error) override {
        std::vector<uint8_t> g4;
        if (!g4_.finish(g4, error))
            return false;
        try {
            addPage(std::string(g4.begin(), g4.end()));
        } catch (const std::exception &failure) {
            error = std::string("PDF: ") + failure.what();
            return false;
        }
        ++pages_;
        return true;
    }

    bool finish(std::vector<uint8_t> &out, std::string &error) override {
        if (pages_ == 0) {
            error = "a PDF needs at least one page";
            return false;
        }
        try {
            QPDFWriter writer(pdf_);
            writer.setOutputMemory();
            // The same pages give the same bytes.
            writer.setDeterministicID(true);
            writer.write();
            const std::shared_ptr<Buffer> buffer = writer.getBufferSharedPointer();
            out.assign(buffer->getBuffer(), buffer->getBuffer() + buffer->getSize());
        } catch (const std::exception &failure) {
            error = std::string("PDF: ") + failure.what();
            return false;
        }
        return true;
    }

private:
    void addPage(std::string g4) {
        const std::string columns = std::to_string(width_), rows = std::to_string(height_);
        // /BlackIs1 false: the coder's black comes out as 0, which DeviceGray
        // shows black.
        QPDFObjectHandle image = pdf_.newStream();
        image.replaceDict(QPDFObjectHandle::parse("<< /Type /XObject /Subtype /Image /Width " + columns +
                                                  " /Height " + rows +
                                                  " /ColorSpace /DeviceGray /BitsPerComponent 1 >>"));
        image.replaceStreamData(
            std::move(g4), QPDFObjectHandle::newName("/CCITTFaxDecode"),
            QPDFObjectHandle::parse("<< /K -1 /Columns " + columns + " /Rows " + rows + " /BlackIs1 false >>"));
        const std::string pageWidth = number(width_ * 72.0 / resolution_.x);
        const std::string pageHeight = number(height_ * 72.0 / resolution_.y);
        QPDFObjectHandle content =
            pdf_.newStream("q " + pageWidth + " 0 0 " + pageHeight + " 0 0 cm /Im0 Do Q\n");
        QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
        xobjects.replaceKey("/Im0", image);
        QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
        resources.replaceKey("/XObject", xobjects);
        QPDFObjectHandle page = pdf_.makeIndirectObject(QPDFObjectHandle::parse(
            "<< /Type /Page /MediaBox [0 0 " + pageWidth + " " + pageHeight + "] >>"));
        page.replaceKey("/Resources", resources);
        page.replaceKey("/Contents", content);
        QPDFPageDocumentHelper(pdf_).addPage(QPDFPageObjectHelper(page), false);
    }

    Resolution resolution_;
    QPDF pdf_;
    G4Encoder g4_;
    uint32_t width_ = 0, height_ = 0, pages_ = 0;
};

} // namespace

std::unique_ptr<DocumentWriter> makePdfDocument(std::optional<Resolution> resolution) {
    return std::make_unique<PdfDocument>(resolution);
}

} // namespace zorb::tool
