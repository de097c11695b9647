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
    // The changes of refLine and of curLine, exchanged with them.
    RowChanges lists[2];
    RowChanges *refChanges = &lists[0];
    RowChanges *curChanges = &lists[1];
    listNoChanges(*refChanges, geometry.width);
    const auto codeRow = [&] {
        return decodeRow(buffers.refLine, *refChanges, buffers.curLine, *curChanges, geometry, state);
    };
    const auto exchange = [&] {
        std::swap(buffers.refLine, buffers.curLine);
        std::swap(refChanges, curChanges);
    };
    for (int32_t pairIndex = 0; pairIndex < pairCount; ++pairIndex) {
        const bool finalHalfPair = oddHeight && pairIndex == height / 2;
        const bool flagged = flagsEnabled && !finalHalfPair && readBit(state) != 0;

        if (!codeRow())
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
            exchange();
            continue;
        }
        deliverRow(state, buffers.curLine);
        exchange();
        if (!codeRow())
            return RESULT_INVALID_DATA;
        deliverRow(state, buffers.curLine);
        exchange();
    }
    ZORB_STRICT_FINDING(readPastEnd(state), STRICT_BITS_PAST_END);
    return RESULT_OK;
}

} // namespace zorb
