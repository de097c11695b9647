// The multi-page TIFF writer: one directory per page.
#include <cstring>

#include "document_writer.h"
#include "tiff_memory.h"

namespace zorb::tool {

namespace {

// Builds the whole file in bytes_ through one libtiff handle. For each page the caller runs
// beginImage, row once per row and finishImage; after the last page, finish hands the bytes over.
class TiffDocument final : public DocumentWriter {
public:
    TiffDocument(std::optional<Resolution> resolution, uint32_t pageCount)
        : resolution_(resolution), pageCount_(pageCount) {}

    bool beginImage(uint32_t width, uint32_t height, std::string &error) override {
        if (width == 0 || height == 0) {
            error = "a TIFF cannot hold an image without pixels (" + std::to_string(width) + "x" +
                    std::to_string(height) + ")";
            return false;
        }
        // The handle is opened for the first page and kept for the later ones. TIFFWriteDirectory
        // starts an empty directory after each page, so the fields below are set again every time.
        if (!tiff_) {
            file_ = TiffMemoryFile{&bytes_, 0, true, {}};
            tiff_ = openTiffMemory(file_, "w");
            if (!tiff_) {
                error = tiffFailure(file_, "cannot start the file");
                return false;
            }
        }
        TIFF *tiff = tiff_.get();
        TIFFSetField(tiff, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
        // This tag takes two 16-bit values, the page counted from 0 and the total given to the
        // constructor.
        TIFFSetField(tiff, TIFFTAG_PAGENUMBER, static_cast<uint16_t>(page_), static_cast<uint16_t>(pageCount_));
        TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
        TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
        TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 1);
        TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
        // MinIsWhite: a 1-bit is black, as in our rows.
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
        TIFFSetField(tiff, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
        TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        // The whole page is a single strip, so the fax coding runs through it without a restart.
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, height);
        TIFFSetField(tiff, TIFFTAG_SOFTWARE, "zorb");
        if (resolution_) {
            TIFFSetField(tiff, TIFFTAG_XRESOLUTION, static_cast<float>(resolution_->x));
            TIFFSetField(tiff, TIFFTAG_YRESOLUTION, static_cast<float>(resolution_->y));
            TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
        }
        height_ = height;
        rows_ = 0;
        return true;
    }

    bool row(const uint8_t *bits, std::string &error) override {
        // rows_ is the index of the row about to be written; the cast is there because libtiff
        // takes a pointer to non-const data.
        if (TIFFWriteScanline(tiff_.get(), const_cast<uint8_t *>(bits), rows_, 0) != 1) {
            error = tiffFailure(file_, "cannot write a row");
            return false;
        }
        ++rows_;
        return true;
    }

    bool finishImage(std::string &error) override {
        if (rows_ != height_) {
            error = "the page ended after " + std::to_string(rows_) + " of " + std::to_string(height_) + " rows";
            return false;
        }
        if (!TIFFWriteDirectory(tiff_.get())) {
            error = tiffFailure(file_, "cannot write the directory");
            return false;
        }
        // Counts only pages whose directory was written, so finish can take 0 to mean that there
        // is nothing to deliver.
        ++page_;
        return true;
    }

    bool finish(std::vector<uint8_t> &out, std::string &error) override {
        if (page_ == 0) {
            error = "a TIFF needs at least one page";
            return false;
        }
        // Closing the handle can still write to bytes_ and can still fail, and only file_.error
        // tells of that. It therefore comes before both the test and the move.
        tiff_.reset();
        if (!file_.error.empty()) {
            error = tiffFailure(file_, "");
            return false;
        }
        out = std::move(bytes_);
        return true;
    }

private:
    std::optional<Resolution> resolution_;
    uint32_t pageCount_;
    std::vector<uint8_t> bytes_;
    TiffMemoryFile file_;
    // Declared after bytes_ and file_, so it is destroyed before them: closing still uses the
    // memory they describe.
    TiffHandle tiff_;
    uint32_t page_ = 0, height_ = 0, rows_ = 0;
};

} // namespace

std::unique_ptr<DocumentWriter> makeTiffDocument(std::optional<Resolution> resolution, uint32_t pageCount) {
    return std::make_unique<TiffDocument>(resolution, pageCount);
}

} // namespace zorb::tool
