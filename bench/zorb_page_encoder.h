// The ZORB encoder as the benchmark calls it: a page in, a file's bytes out.
#ifndef ZORB_BENCH_ZORB_PAGE_ENCODER_H
#define ZORB_BENCH_ZORB_PAGE_ENCODER_H

#include <cstdint>
#include <string>
#include <vector>

#include "bilevel_image.h"

namespace zorb::bench {

bool encodeZorbPage(const tool::BilevelImage &page, std::vector<uint8_t> &out, std::string &error);

} // namespace zorb::bench

#endif
