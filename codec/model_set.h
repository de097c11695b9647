// The 24 adaptive models of a stream and the order they are made in: the
// pair models by context, the split models, the nibble model, the run
// models by colour and level, the repeat model. The decoder holds them as
// blocks from the host and the encoder as values; both visit them here.
#ifndef ZORB_CODEC_MODEL_SET_H
#define ZORB_CODEC_MODEL_SET_H

#include <cstdint>

#include "codec/escape_widths.h"
#include "codec/modes.h"

namespace zorb {

inline constexpr int32_t MODEL_COUNT = PAIR_CONTEXTS + SPLIT_MODELS + 1 + 2 * RUN_LEVELS + 1;
static_assert(MODEL_COUNT == 24);

// Small: a SmallModel or a handle to one; Pair: the same for PairModels.
template <typename Small, typename Pair>
struct ModelSlots {
    Small runModels[2][RUN_LEVELS]; // [colour][level]
    Small repeatModel;              // counts of V0_RUNs
    Small nibbleModel;              // the halves of a new pair value
    Small splitModels[SPLIT_MODELS]; // splitModelIndex: contexts 0 and 8
    Pair pairModels[PAIR_CONTEXTS]; // by context; 0 and 8 are never consulted
};

// Calls visit(model) for every model, in the order they are made.
template <typename Slots, typename Visit>
void forEachModel(Slots &slots, Visit &&visit) {
    for (auto &model : slots.pairModels)
        visit(model);
    for (auto &model : slots.splitModels)
        visit(model);
    visit(slots.nibbleModel);
    for (auto &colourModels : slots.runModels)
        for (auto &model : colourModels)
            visit(model);
    visit(slots.repeatModel);
}

} // namespace zorb

#endif
