/*
 * Describes the page's bits to the encoder in place, without a copy, and encodes with default
 * options.
 */
#include "zorb_page_encoder.h"

#include "encoder/encoder.h"

namespace zorb::bench {

bool encodeZorbPage(const tool::BilevelImage &page, std::vector<uint8_t> &out, std::string &error) {
    const EncoderImage image{page.width, page.height, page.bits.data(), page.rowBytes()};
    return encodeZorb(image, EncodeOptions{}, out, error);
}

} // namespace zorb::bench
