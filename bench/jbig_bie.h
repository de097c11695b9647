// The JBIG1 side of the benchmark: a page as a JBIG-KIT bi-level image
// entity (BIE) in memory, with the library's default options.
#ifndef ZORB_BENCH_JBIG_BIE_H
#define ZORB_BENCH_JBIG_BIE_H

#include <cstdint>
#include <string>
#include <vector>

#include "bilevel_image.h"

namespace zorb::bench {

bool encodeJbig(const tool::BilevelImage &page, std::vector<uint8_t> &out, std::string &error);

// Decodes a BIE and copies the image into pixels (height * ceil(width / 8)
// bytes). False when the BIE does not decode to an image of that size.
bool decodeJbig(const std::vector<uint8_t> &bie, uint8_t *pixels, size_t pixelBytes);

} // namespace zorb::bench

#endif
