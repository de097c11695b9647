// A strict decode of a whole file for tests: the decoder's own code, built
// with its strict checks (lines/strict_checks.h), on the instrumented
// kernel, with the geometry a host takes from the header (rows padded to
// four bytes). It decodes exactly as the module does and reports, besides
// the result and the rows, every step met whose result is left to the
// decoder. A stream that any decoder of the format reads alike passes
// strictProblems().
#ifndef ZORB_TESTS_STRICT_DECODE_H
#define ZORB_TESTS_STRICT_DECODE_H

#include <cstdint>
#include <string>
#include <vector>

namespace zorb::testing {

struct StrictDecode {
    int32_t result = 99;  // of fltLoad; 99 when the header was not recognised
    uint32_t width = 0, height = 0, bytesPerLine = 0;
    bool oneIsBlack = false; // from flagsByte bits 0-3
    std::vector<std::vector<uint8_t>> rows;
    uint32_t findings = 0; // StrictFinding bits
};

StrictDecode strictDecode(const std::vector<uint8_t> &file);

// Empty when the decode returned RESULT_OK with every row and met no step
// left to the decoder; otherwise one line that says what went wrong.
std::string strictProblems(const StrictDecode &decode);

// The names of the findings, for messages.
std::string describeFindings(uint32_t findings);

} // namespace zorb::testing

#endif
