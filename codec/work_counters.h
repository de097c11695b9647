// Counters of the work a decode does (bits read, modes applied, coded rows,
// the most modes any one row took), for tests that show the work stays
// linear in the image. Compiled in only when ZORB_WORK_COUNTERS is defined,
// which only a test build of the module's code does; the module as shipped
// keeps no such state.
#ifndef ZORB_CODEC_WORK_COUNTERS_H
#define ZORB_CODEC_WORK_COUNTERS_H

#include <cstdint>

#ifdef ZORB_WORK_COUNTERS

namespace zorb {

struct WorkCounters {
    int64_t bits = 0;       // readBit calls
    int64_t modes = 0;      // modes applied by the coding-line decoder
    int64_t codedRows = 0;  // decodeRow calls
    int64_t maxRowModes = 0; // most modes applied in one coded row
};

inline WorkCounters workCounters;

} // namespace zorb

#define ZORB_COUNT_WORK(statement) statement
#else
#define ZORB_COUNT_WORK(statement) ((void)0)
#endif

#endif
