// Decoding encoder output through the real filter module, as a host does.
#ifndef ZORB_TESTS_ENCODER_MODULE_ROUND_TRIP_H
#define ZORB_TESTS_ENCODER_MODULE_ROUND_TRIP_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bilevel_image.h"
#include "encoder/encoder.h"
#include "strict_decode.h"

namespace zorb::test {

using tool::BilevelImage;

// A scratch directory of the test process, removed at exit.
std::string scratchPath(const std::string &name);

// Writes the file bytes to a scratch file and decodes them with the module;
// nullopt (and a failed expectation) when the module does not return RESULT_OK.
std::optional<BilevelImage> decodeWithModule(const std::vector<uint8_t> &file);

// The rows of a strict decode as an image with 1 = black.
BilevelImage strictImage(const testing::StrictDecode &decode);

EncoderImage encoderImage(const BilevelImage &image);

// Encodes the image; fails the test when the encoder refuses.
std::vector<uint8_t> encodeOrFail(const BilevelImage &image, const EncodeOptions &options);

} // namespace zorb::test

#endif
