// The modes a coded row takes, in the order the line decoder applies them,
// written to the stream as pairs (the last one completed with a V0 that
// stays pending), each pair followed by what its modes read when applied:
// a HORIZONTAL's two runs, a V0_RUN's count.
#ifndef ZORB_TESTS_MODE_SCRIPT_H
#define ZORB_TESTS_MODE_SCRIPT_H

#include <cstdint>
#include <vector>

#include "filter/decoder_state.h"
#include "stream_encoder.h"

namespace zorb::testing {

struct ModeStep {
    int32_t mode;
    int32_t colour = 1;   // HORIZONTAL: the colour it is met in
    int32_t first = 0;    // HORIZONTAL: the runs; V0_RUN: the count
    int32_t second = 0;
};

inline ModeStep step(int32_t mode) { return {mode}; }
inline ModeStep horizontal(int32_t colour, int32_t first, int32_t second) {
    return {HORIZONTAL, colour, first, second};
}
inline ModeStep v0Run(int32_t count) { return {V0_RUN, 1, count}; }

inline void writeExtras(StreamEncoder &encoder, const ModeStep &s) {
    if (s.mode == HORIZONTAL)
        encoder.horizontal(s.colour, s.first, s.second);
    else if (s.mode == V0_RUN)
        encoder.repeatCount(s.first);
}

inline void writeSteps(StreamEncoder &encoder, const std::vector<ModeStep> &steps) {
    for (size_t i = 0; i < steps.size(); i += 2) {
        const ModeStep &first = steps[i];
        const ModeStep second = i + 1 < steps.size() ? steps[i + 1] : step(V0);
        encoder.pair(first.mode, second.mode);
        writeExtras(encoder, first);
        if (i + 1 < steps.size())
            writeExtras(encoder, second);
    }
}

} // namespace zorb::testing

#endif
