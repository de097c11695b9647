// The stream's model symbols as the writer codes them, each into the model
// the decoder reads it from: a mode pair in its context, a run length in up
// to three pieces, the count of a V0_RUN. The 24 models are kept in the
// state the decoder has them at the same point.
#ifndef ZORB_ENCODER_SYMBOL_CODING_H
#define ZORB_ENCODER_SYMBOL_CODING_H

#include <cstdint>

#include "codec/adaptive_model.h"
#include "codec/model_set.h"
#include "encoder/bit_writer.h"

namespace zorb {

using EncoderModels = ModelSlots<SmallModel, PairModel>;

// Every model in its initial tree.
void initEncoderModels(EncoderModels &models);

// The pair (first, second) in the models of context.
void writeModePair(BitWriter &writer, EncoderModels &models, int32_t context, int32_t first, int32_t second);

// The cheapest second mode to complete a pair whose second is never delivered.
int32_t cheapestFillerSecond(const EncoderModels &models, int32_t context, int32_t first);

// A run of the colour (at most maxRunLength(level2EscapeBits)).
void writeRunLength(BitWriter &writer, EncoderModels &models, int32_t colour, uint32_t run,
                    int32_t level2EscapeBits);

// The count of a V0_RUN, 1 to MAX_V0_RUN_COUNT.
void writeV0RunCount(BitWriter &writer, EncoderModels &models, int32_t count);

} // namespace zorb

#endif
