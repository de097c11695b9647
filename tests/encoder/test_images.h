// Images with structure for the round-trip tests, from fixed seeds.
#ifndef ZORB_TESTS_ENCODER_TEST_IMAGES_H
#define ZORB_TESTS_ENCODER_TEST_IMAGES_H

#include <cstdint>
#include <random>

#include "bilevel_image.h"

namespace zorb::test {

enum class Pattern { textLike, noise, allWhite, allBlack, alternating, sparseLongRuns, repeatedRows };

// A width x height image of the pattern; padding bits are 0.
tool::BilevelImage makeImage(Pattern pattern, uint32_t width, uint32_t height, std::mt19937 &random);

const char *patternName(Pattern pattern);

} // namespace zorb::test

#endif
