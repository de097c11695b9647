#include "lines/line_pairs.h"

#include <utility>

#include "codec/bit_reader.h"
#include "filter/row_delivery.h"
#include "lines/interpolate.h"
#include "lines/strict_checks.h"

namespace zorb {

int32_t decodeLinePairs(DecoderState &state, LineBuffers &buffers, const LineGeometry &geometry,
                        int32_t height) {
    const int32_t pairCount = pairCountFor(height);
    const bool oddHeight = height % 2 != 0;
    const bool flagsEnabled = pairFlagsEnabled(state.pairMode);
    for (int32_t pairIndex = 0; pairIndex < pairCount; ++pairIndex) {
        const bool finalHalfPair = oddHeight && pairIndex == height / 2;
        const bool flagged = flagsEnabled && !finalHalfPair && readBit(state) != 0;

        if (!decodeRow(buffers.refLine, buffers.curLine, geometry, state))
            return RESULT_INVALID_DATA;
        if (finalHalfPair) {
            deliverRow(state, buffers.curLine);
            break;
        }
        if (flagged) {
            ZORB_STRICT_FINDING(geometry.width < 3, STRICT_NARROW_INTERPOLATION);
            interpolateLine(buffers.refLine, buffers.curLine, buffers.interpLine, geometry.width,
                            geometry.bytesPerLine);
            deliverRow(state, buffers.interpLine);
            deliverRow(state, buffers.curLine);
            std::swap(buffers.refLine, buffers.curLine);
            continue;
        }
        deliverRow(state, buffers.curLine);
        std::swap(buffers.refLine, buffers.curLine);
        if (!decodeRow(buffers.refLine, buffers.curLine, geometry, state))
            return RESULT_INVALID_DATA;
        deliverRow(state, buffers.curLine);
        std::swap(buffers.refLine, buffers.curLine);
    }
    ZORB_STRICT_FINDING(readPastEnd(state), STRICT_BITS_PAST_END);
    return RESULT_OK;
}

} // namespace zorb
