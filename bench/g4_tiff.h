// The CCITT Group 4 side of the benchmark: a page as a one-strip G4 TIFF
// in memory, written and read back through libtiff's client I/O, the way
// a fax or archive tool decodes its pages.
#ifndef ZORB_BENCH_G4_TIFF_H
#define ZORB_BENCH_G4_TIFF_H

#include <cstdint>
#include <string>
#include <vector>

#include "bilevel_image.h"

namespace zorb::bench {

// Writes the page as a G4 TIFF (1 = black, one strip) into out.
bool encodeG4Tiff(const tool::BilevelImage &page, std::vector<uint8_t> &out, std::string &error);

// Decodes the one strip of a G4 TIFF held in memory into pixels, which
// must hold height * ceil(width / 8) bytes.
bool decodeG4Tiff(const std::vector<uint8_t> &file, uint8_t *pixels, size_t pixelBytes);

// Bytes of the coded strip alone, without the TIFF directory.
uint64_t g4StripBytes(const std::vector<uint8_t> &file);

} // namespace zorb::bench

#endif
