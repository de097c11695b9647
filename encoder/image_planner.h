// Plans every coded row of the image in the decoder's order, flag bits
// included, a batch of rows at a time.
#ifndef ZORB_ENCODER_IMAGE_PLANNER_H
#define ZORB_ENCODER_IMAGE_PLANNER_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "encoder/coded_rows.h"
#include "encoder/encoder.h"
#include "encoder/stream_event.h"

namespace zorb {

// Takes the events of one batch; false stops the planning.
using BatchSink = std::function<bool(std::vector<StreamEvent> &&batch)>;

// Hands the events on in batches; false when a row cannot be planned (with
// the reason in error) or when deliver stopped it.
bool planImage(const CodedRows &rows, const EncodeOptions &options, int32_t level2EscapeBits,
               const BatchSink &deliver, std::string &error);

} // namespace zorb

#endif
