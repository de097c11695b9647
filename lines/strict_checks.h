// Steps of a decode whose result is left to the decoder: a stream that
// holds one reads differently in other decoders of the format, so no
// encoder may write it. This decoder handles each of them safely and keeps
// decoding; a test build (ZORB_STRICT_CHECKS, never the module as shipped)
// also records which of them a decode met, so that tests can refuse every
// stream that holds one.
#ifndef ZORB_LINES_STRICT_CHECKS_H
#define ZORB_LINES_STRICT_CHECKS_H

#include <cstdint>

namespace zorb {

enum StrictFinding : uint32_t {
    // A VL mode whose landing b1 - offset lies before pixel 0 (raised to a0 here).
    STRICT_VL_BEFORE_ROW_START = 1u << 0,
    // A flagged pair in rows narrower than 3 pixels (interpolated here as R OR D).
    STRICT_NARROW_INTERPOLATION = 1u << 1,
    // A successful decode that took bits past the end of the file (from a
    // re-delivered chunk, or from the zero byte when bytesPerLine is 0).
    STRICT_BITS_PAST_END = 1u << 2,
};

#ifdef ZORB_STRICT_CHECKS
// The findings of the decodes since the caller last cleared it.
inline uint32_t strictFindings = 0;
#define ZORB_STRICT_FINDING(condition, finding)                                                    \
    do {                                                                                           \
        if (condition)                                                                             \
            ::zorb::strictFindings |= (finding);                                                   \
    } while (0)
#else
#define ZORB_STRICT_FINDING(condition, finding) ((void)0)
#endif

} // namespace zorb

#endif
