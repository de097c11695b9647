// Chooses, for one coded row against its reference row, a sequence of modes
// that makes the decoder paint the row exactly.
#ifndef ZORB_ENCODER_ROW_PLANNER_H
#define ZORB_ENCODER_ROW_PLANNER_H

#include <cstdint>
#include <string>
#include <vector>

#include "encoder/stream_writer.h"

namespace zorb {

struct RowPlanSettings {
    uint32_t width = 0;
    bool endOfRowRule = true; // pairMode is not 0
    int32_t maxRun = 4095;
};

// Appends the modes of the row to events. Rows are line buffers whose
// pixels below width are read (plus byte 0 when width is 0). Returns false
// when the row holds a run that no mode can reach.
bool planRow(const uint8_t *refLine, const uint8_t *curLine, const RowPlanSettings &settings,
             std::vector<StreamEvent> &events, std::string &error);

// Paints the row that the decoder makes of the modes events[first ...]
// into line (at least width / 8 + 1 bytes), applying the decoder's rules,
// and says whether it stops exactly at the end of those events.
bool replayRow(const uint8_t *refLine, const std::vector<StreamEvent> &events, size_t first,
               const RowPlanSettings &settings, uint8_t *line, size_t lineBytes);

} // namespace zorb

#endif
