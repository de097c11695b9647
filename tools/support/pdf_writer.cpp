// qpdf leaves streams with specialised filters (/CCITTFaxDecode) alone, so
// each page's G4 data is written as it is and a page costs what its G4
// costs. This code uses std::shared_ptr throughout, none of qpdf's
// PointerHolder.
#define POINTERHOLDER_TRANSITION 4
#include "pdf_writer.h"

#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <cstdio>
#include <exception>
#include <stdexcept>
#include <vector>

#include "g4_encoder.h"

namespace zorb::tool {

// What the free functions below share. width and height belong to the page being coded and must
// stay unchanged until closePage has added it; pages counts only pages that reached the document.
struct PdfWriter::State {
    ByteOutput *out = nullptr;
    Resolution resolution;
    QPDF pdf;
    G4Encoder g4;
    bool pageOpen = false;
    uint32_t width = 0, height = 0, pages = 0;
};

namespace {

// Fixed notation, because PDF numbers have no exponent form.
std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.4f", value);
    return text;
}

// The bytes of the document, from qpdf straight into the output.
class OutputPipeline final : public Pipeline {
public:
    // The null next pipeline makes this the end of qpdf's chain.
    explicit OutputPipeline(ByteOutput &out) : Pipeline("output", nullptr), out_(out) {}
    void write(unsigned char const *data, size_t length) override {
        // After the first failure nothing more reaches the output; later calls throw the same
        // reason again.
        if (!failed_) {
            if (Status status = out_.write(data, length); !status) {
                failed_ = true;
                reason_ = status.reason();
            }
        }
        // qpdf is told to stop; the reason is the output's own.
        if (failed_)
            throw std::runtime_error(reason_);
    }
    // Nothing to do at the end of the data: completing the output is left to whoever owns it.
    void finish() override {}
    bool failed() const { return failed_; }
    const std::string &reason() const { return reason_; }

private:
    ByteOutput &out_;
    bool failed_ = false;
    std::string reason_;
};

void addPage(PdfWriter::State &state, std::vector<uint8_t> g4) {
    QPDF &pdf = state.pdf;
    const std::string columns = std::to_string(state.width), rows = std::to_string(state.height);
    // /BlackIs1 false: the coder's black comes out as 0, which DeviceGray
    // shows black.
    QPDFObjectHandle image = pdf.newStream();
    image.replaceDict(QPDFObjectHandle::parse("<< /Type /XObject /Subtype /Image /Width " + columns + " /Height " +
                                              rows + " /ColorSpace /DeviceGray /BitsPerComponent 1 >>"));
    // Naming the filter tells qpdf that the bytes are already coded. /K -1 means pure
    // two-dimensional coding (G4), and /Columns must equal the width the coder was begun with, or
    // the rows decode wrongly.
    image.replaceStreamData(
        std::string(g4.begin(), g4.end()), QPDFObjectHandle::newName("/CCITTFaxDecode"),
        QPDFObjectHandle::parse("<< /K -1 /Columns " + columns + " /Rows " + rows + " /BlackIs1 false >>"));
    g4 = {};
    // PDF units are 1/72 inch: 2480 pixels at 300 dpi give 2480 * 72 / 300 = 595.2, written as
    // 595.2000. The two axes may differ in resolution.
    const std::string pageWidth = number(state.width * 72.0 / state.resolution.x);
    const std::string pageHeight = number(state.height * 72.0 / state.resolution.y);
    // An image is drawn into the unit square, so the matrix scales it to the full page. The name
    // /Im0 must match the key in the resources below.
    QPDFObjectHandle content = pdf.newStream("q " + pageWidth + " 0 0 " + pageHeight + " 0 0 cm /Im0 Do Q\n");
    QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
    xobjects.replaceKey("/Im0", image);
    QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
    resources.replaceKey("/XObject", xobjects);
    QPDFObjectHandle page = pdf.makeIndirectObject(
        QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 " + pageWidth + " " + pageHeight + "] >>"));
    page.replaceKey("/Resources", resources);
    page.replaceKey("/Contents", content);
    // false appends the page at the end, which keeps pages in the order their images were begun.
    QPDFPageDocumentHelper(pdf).addPage(QPDFPageObjectHelper(page), false);
}

// Codes the end of the open page and adds it to the document.
Status closePage(PdfWriter::State &state) {
    // Cleared before anything can fail, so a later beginImage or finish does not try to close the
    // same page again.
    state.pageOpen = false;
    std::vector<uint8_t> g4;
    if (Status status = state.g4.finish(g4); !status)
        return status;
    try {
        addPage(state, std::move(g4));
    } catch (const std::bad_alloc &) {
        // Running out of memory is passed on rather than reported as a PDF failure. This handler
        // has to come first, as bad_alloc is itself a std::exception.
        throw;
    } catch (const std::exception &failure) {
        return Failure{std::string("PDF: ") + failure.what()};
    }
    ++state.pages;
    return {};
}

} // namespace

PdfWriter::PdfWriter(ByteOutput &out, std::optional<Resolution> resolution) : state_(std::make_unique<State>()) {
    // Only the address is kept, so out must outlive this writer's finish.
    state_->out = &out;
    state_->resolution = resolution.value_or(Resolution{DEFAULT_PDF_DPI, DEFAULT_PDF_DPI});
    // The QPDF object needs an empty document in it before streams and pages can be added.
    state_->pdf.emptyPDF();
}

// Defined here, where State is complete, as unique_ptr needs that to delete it.
PdfWriter::~PdfWriter() = default;

Status PdfWriter::beginImage(uint32_t width, uint32_t height) {
    State &state = *state_;
    // Nothing marks the end of a page but the next image or finish, so the previous page is
    // completed here, before its size is overwritten below.
    if (state.pageOpen) {
        if (Status status = closePage(state); !status)
            return status;
    }
    // Checked after the previous page is closed, so that page is kept even when this image is
    // refused.
    if (width == 0 || height == 0)
        return Failure{"a PDF page cannot hold an image without pixels (" + std::to_string(width) + "x" +
                       std::to_string(height) + ")"};
    if (Status status = state.g4.begin(width, height); !status)
        return status;
    state.width = width, state.height = height;
    state.pageOpen = true;
    return {};
}

Status PdfWriter::writeRow(const uint8_t *row) {
    State &state = *state_;
    if (!state.pageOpen)
        return Failure{"a row outside the PDF's pages"};
    return state.g4.row(row);
}

Status PdfWriter::finish() {
    State &state = *state_;
    if (state.pageOpen) {
        if (Status status = closePage(state); !status)
            return status;
    }
    if (state.pages == 0)
        return Failure{"a PDF needs at least one page"};
    // Declared outside the try so that the handler can still ask it whether the output failed.
    OutputPipeline output(*state.out);
    try {
        QPDFWriter writer(state.pdf);
        writer.setOutputPipeline(&output);
        // The same pages give the same bytes.
        writer.setDeterministicID(true);
        writer.write();
    } catch (const std::bad_alloc &) {
        throw;
    } catch (const std::exception &failure) {
        // An exception from qpdf may only echo a failed write. The output's own reason is then
        // given without the "PDF: " prefix.
        return Failure{output.failed() ? output.reason() : std::string("PDF: ") + failure.what()};
    }
    return {};
}

} // namespace zorb::tool
