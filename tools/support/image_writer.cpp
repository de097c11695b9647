/*
 * Maps a format to its RowSink and drives one over an image in memory. writeImage calls the sink
 * in a fixed order, beginImage, one writeRow per row from row 0, then finish, and stops at the
 * first failure; formatImage runs the same path into a byte vector.
 */
#include "image_writer.h"

#include "pbm_writer.h"
#include "pdf_writer.h"
#include "png_writer.h"
#include "tiff_writer.h"

namespace zorb::tool {

bool holdsPages(ImageFormat format) { return format == ImageFormat::tiff || format == ImageFormat::pdf; }

std::unique_ptr<RowSink> makeImageWriter(ImageFormat format, ByteOutput &out, const WriterSettings &settings) {
    switch (format) {
    case ImageFormat::png: return std::make_unique<PngWriter>(out, settings.resolution);
    case ImageFormat::tiff: return std::make_unique<TiffWriter>(out, settings.resolution, settings.pages);
    case ImageFormat::pdf: return std::make_unique<PdfWriter>(out, settings.resolution);
    // PBM takes no settings; leaving the switch here also gives every path a return value.
    case ImageFormat::pbm: break;
    }
    return std::make_unique<PbmWriter>(out);
}

Status writeImage(const BilevelImage &image, ImageFormat format, ByteOutput &out) {
    const std::unique_ptr<RowSink> writer = makeImageWriter(format, out);
    if (Status status = writer->beginImage(image.width, image.height); !status)
        return status;
    for (uint32_t y = 0; y < image.height; ++y) {
        if (Status status = writer->writeRow(image.row(y)); !status)
            return status;
    }
    return writer->finish();
}

Status formatImage(const BilevelImage &image, ImageFormat format, std::vector<uint8_t> &out) {
    VectorOutput bytes(out);
    return writeImage(image, format, bytes);
}

} // namespace zorb::tool
