// Where the pair loop sends each finished row, in row order: the layer
// above decides its index, its flags and whether it is handed on at all.
#ifndef ZORB_LINES_ROW_SINK_H
#define ZORB_LINES_ROW_SINK_H

#include <cstdint>

namespace zorb {

struct RowSink {
    void (*deliver)(void *context, uint8_t *row); // row: a line buffer
    void *context;
};

inline void sendRow(const RowSink &sink, uint8_t *row) { sink.deliver(sink.context, row); }

} // namespace zorb

#endif
