// The plan of a stream: one event per request of the decoder, in its order.
#ifndef ZORB_ENCODER_STREAM_EVENT_H
#define ZORB_ENCODER_STREAM_EVENT_H

#include <cstdint>

#include "codec/modes.h"

namespace zorb {

// A pair flag bit, or a mode delivered to the row decoder (with its runs
// when it is HORIZONTAL).
struct StreamEvent {
    enum class Kind : uint8_t { pairFlag, mode };
    Kind kind = Kind::mode;
    uint8_t flag = 0;       // pairFlag: the bit
    bool deferred = false;  // mode: the hand-back of the row before; no bits
    int8_t colour = 1;      // mode: the row's colour when it is delivered
    int8_t mode = V0;       // mode: 0 (VR4) to 10 (PASS)
    uint8_t v0RunCount = 0; // on a V0: starts a V0_RUN of this many V0 modes (1 to 63)
    int32_t run1 = 0;       // HORIZONTAL: run of `colour`
    int32_t run2 = 0;       // HORIZONTAL: run of the other colour; 0 = to the end of the row

    static StreamEvent pairFlagBit(uint8_t bit) {
        StreamEvent event;
        event.kind = Kind::pairFlag;
        event.flag = bit;
        return event;
    }
    static StreamEvent vertical(int32_t mode, int8_t colour) {
        StreamEvent event;
        event.mode = static_cast<int8_t>(mode);
        event.colour = colour;
        return event;
    }
    static StreamEvent horizontal(int8_t colour, int32_t run1, int32_t run2) {
        StreamEvent event;
        event.mode = HORIZONTAL;
        event.colour = colour;
        event.run1 = run1;
        event.run2 = run2;
        return event;
    }
};

} // namespace zorb

#endif
