#include "g4_encoder.h"

#include <cstring>

namespace zorb::tool {

bool G4Encoder::begin(uint32_t width, uint32_t height, std::string &error) {
    if (width == 0 || height == 0) {
        error = "a page needs pixels (" + std::to_string(width) + "x" + std::to_string(height) + ")";
        return false;
    }
    bytes_.clear();
    file_ = TiffMemoryFile{&bytes_, 0, true, {}};
    tiff_ = openTiffMemory(file_, "w");
    if (!tiff_) {
        error = tiffFailure(file_, "cannot start the G4 coder");
        return false;
    }
    width_ = width, height_ = height, rows_ = 0;
    TIFF *tiff = tiff_.get();
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(tiff, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, height);
    return true;
}

bool G4Encoder::row(const uint8_t *bits, std::string &error) {
    // libtiff takes a writable row; the codec only reads it.
    if (TIFFWriteScanline(tiff_.get(), const_cast<uint8_t *>(bits), rows_, 0) != 1) {
        error = tiffFailure(file_, "cannot code row " + std::to_string(rows_));
        return false;
    }
    ++rows_;
    return true;
}

bool G4Encoder::finish(std::vector<uint8_t> &g4, std::string &error) {
    if (rows_ != height_) {
        error = "the page ended after " + std::to_string(rows_) + " of " + std::to_string(height_) + " rows";
        return false;
    }
    if (!TIFFWriteDirectory(tiff_.get())) {
        error = tiffFailure(file_, "cannot finish the G4 data");
        return false;
    }
    tiff_.reset();
    // The one strip is the image's G4 data; read it back raw.
    TiffMemoryFile reading{&bytes_, 0, false, {}};
    TiffHandle tiff = openTiffMemory(reading, "r");
    const tmsize_t size = tiff ? TIFFRawStripSize(tiff.get(), 0) : -1;
    if (size <= 0) {
        error = tiffFailure(reading, "cannot read the G4 data back");
        return false;
    }
    g4.resize(static_cast<size_t>(size));
    if (TIFFReadRawStrip(tiff.get(), 0, g4.data(), size) != size) {
        error = tiffFailure(reading, "cannot read the G4 data back");
        return false;
    }
    bytes_.clear();
    bytes_.shrink_to_fit();
    return true;
}

} // namespace zorb::tool
