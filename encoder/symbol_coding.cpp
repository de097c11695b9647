/*
 * Turns mode pairs, run lengths and V0_RUN counts into bits, using models that the caller owns and
 * passes to each call. initEncoderModels has to come before the first write. The context of a pair
 * decides whether its modes are coded apart or as one value, and the filler search follows the
 * same choice.
 */
#include "encoder/symbol_coding.h"

#include "codec/escape_widths.h"
#include "codec/modes.h"
#include "codec/run_split.h"
#include "encoder/model_coding.h"

namespace zorb {

void initEncoderModels(EncoderModels &models) {
    forEachModel(models, [](auto &model) { initModel(model); });
}

void writeModePair(BitWriter &writer, EncoderModels &models, int32_t context, int32_t first, int32_t second) {
    if (isSplitContext(context)) {
        // Each half has its own split model, and the second is coded without regard to the first.
        encodeSmallSymbol(writer, models.splitModels[splitModelIndex(context, false)], first, SPLIT_ESCAPE_BITS);
        encodeSmallSymbol(writer, models.splitModels[splitModelIndex(context, true)], second, SPLIT_ESCAPE_BITS);
        return;
    }
    encodeSymbol(writer, models.pairModels[context], pairValue(first, second), [&] {
        encodeSmallSymbol(writer, models.nibbleModel, first, NIBBLE_ESCAPE_BITS);
        encodeSmallSymbol(writer, models.nibbleModel, second, NIBBLE_ESCAPE_BITS);
    });
}

// Writes nothing and leaves the models as they are. Equal lengths keep the lower mode, and V0 is
// returned when no candidate has a leaf.
int32_t cheapestFillerSecond(const EncoderModels &models, int32_t context, int32_t first) {
    int32_t best = V0;
    int32_t bestLength = 1 << 30;
    for (int32_t second = 0; second <= V0_RUN; ++second) {
        int32_t length;
        if (isSplitContext(context)) {
            const SmallModel &model = models.splitModels[splitModelIndex(context, true)];
            // A leaf index of -1 means the model holds no code to measure.
            if (model.leafIndex[second] == -1)
                continue;
            length = codeLength(model, second);
        } else {
            const PairModel &model = models.pairModels[context];
            if (model.leafIndex[pairValue(first, second)] == -1)
                continue;
            length = codeLength(model, pairValue(first, second));
        }
        if (length < bestLength) {
            bestLength = length;
            best = second;
        }
    }
    return best;
}

void writeRunLength(BitWriter &writer, EncoderModels &models, int32_t colour, uint32_t run,
                    int32_t level2EscapeBits) {
    const RunPieces pieces = splitRun(run);
    // Level 0 goes first, and each level has its own model per colour.
    for (int32_t level = 0; level < pieces.count; ++level)
        encodeSmallSymbol(writer, models.runModels[colour][level], pieces.symbol[level],
                          runEscapeBits(level, level2EscapeBits));
}

// The count is coded as given, without an offset.
void writeV0RunCount(BitWriter &writer, EncoderModels &models, int32_t count) {
    encodeSmallSymbol(writer, models.repeatModel, count, REPEAT_ESCAPE_BITS);
}

} // namespace zorb
