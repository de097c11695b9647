/*
 * Decodes a bitmap's coded rows pair by pair from one bit stream and sends finished rows on in
 * order. Each coded row is the reference for the next, so the two line buffers and their change
 * lists trade places between coded rows. An interpolated row is sent but never becomes a
 * reference.
 */
#include "lines/line_pairs.h"

#include <utility>

#include "codec/bit_reader.h"
#include "codec/pair_mode.h"
#include "lines/interpolate.h"
#include "lines/strict_checks.h"

namespace zorb {

bool decodeLinePairs(SymbolStreams &streams, LineBuffers &buffers, const PairLoopSettings &settings,
                     const RowSink &rows) {
    const LineGeometry &geometry = settings.geometry;
    const int32_t height = settings.height;
    const int32_t pairCount = pairCountFor(height);
    const bool oddHeight = height % 2 != 0;
    const bool flagsEnabled = pairFlagsEnabled(settings.pairMode);
    const bool endOfRowRule = endOfRowHandBack(settings.pairMode);
    // The changes of refLine and of curLine, exchanged with them.
    RowChanges lists[2];
    RowChanges *refChanges = &lists[0];
    RowChanges *curChanges = &lists[1];
    // Describes a row of colour 1 only, so buffers.refLine must hold one on entry.
    listNoChanges(*refChanges, geometry.width);
    const auto codeRow = [&] {
        return decodeRow(buffers.refLine, *refChanges, buffers.curLine, *curChanges, geometry, endOfRowRule,
                         streams);
    };
    // Lists move with their lines; otherwise b1 would come from another row's changes.
    const auto exchange = [&] {
        std::swap(buffers.refLine, buffers.curLine);
        std::swap(refChanges, curChanges);
    };
    for (int32_t pairIndex = 0; pairIndex < pairCount; ++pairIndex) {
        // Height 5 gives three pairs, and index 2 is the half pair; it reads no flag bit.
        const bool finalHalfPair = oddHeight && pairIndex == height / 2;
        const bool flagged = flagsEnabled && !finalHalfPair && readBit(streams.reader) != 0;
        if (!codeRow())
            return false;
        if (finalHalfPair) {
            sendRow(rows, buffers.curLine);
            break;
        }
        if (flagged) {
            ZORB_STRICT_FINDING(geometry.width < 3, STRICT_NARROW_INTERPOLATION);
            // Must precede the exchange, while refLine is still the row above and curLine the row
            // below.
            interpolateLine(buffers.refLine, buffers.curLine, buffers.interpLine, geometry.width,
                            geometry.bytesPerLine);
            sendRow(rows, buffers.interpLine);
            sendRow(rows, buffers.curLine);
            exchange();
            continue;
        }
        sendRow(rows, buffers.curLine);
        exchange();
        if (!codeRow())
            return false;
        sendRow(rows, buffers.curLine);
        exchange();
    }
    ZORB_STRICT_FINDING(readPastEnd(streams.reader), STRICT_BITS_PAST_END);
    return true;
}

} // namespace zorb
