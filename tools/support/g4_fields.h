// The tags of one bilevel page coded as a single strip of CCITT Group 4,
// MinIsWhite (a 1-bit is black, as in our rows), most significant bit
// first: what both the TIFF writer and the G4 coder of PDF pages set.
#ifndef ZORB_TOOLS_G4_FIELDS_H
#define ZORB_TOOLS_G4_FIELDS_H

#include <tiffio.h>

#include <cstdint>

namespace zorb::tool {

inline void setG4PageFields(TIFF *tiff, uint32_t width, uint32_t height) {
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(tiff, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, height);
}

} // namespace zorb::tool

#endif
