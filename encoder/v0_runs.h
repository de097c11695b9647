// Groups consecutive V0 modes into V0_RUN symbols.
#ifndef ZORB_ENCODER_V0_RUNS_H
#define ZORB_ENCODER_V0_RUNS_H

#include <vector>

#include "encoder/stream_writer.h"

namespace zorb {

// Marks runs of at least minimumRun consecutive V0 modes (flag bits in
// between do not break them; hand-backs do) as V0_RUNs of up to 63.
void groupV0Runs(std::vector<StreamEvent> &events, int32_t minimumRun = 2);

} // namespace zorb

#endif
