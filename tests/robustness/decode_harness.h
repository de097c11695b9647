// Decodes a file through fltLoad on the instrumented kernel as a host would, and
// records what the host saw: result, rows, and every breach of the row
// protocol (a row out of order, with wrong flags, or delivered while the
// decode no longer holds its file and memory).
#ifndef ZORB_TESTS_ROBUSTNESS_DECODE_HARNESS_H
#define ZORB_TESTS_ROBUSTNESS_DECODE_HARNESS_H

#include <cstdint>
#include <string>
#include <vector>

#include "codec/work_counters.h"
#include "instrumented_kernel.h"
#include "zorbflt.h"

namespace zorb::testing {

struct Geometry {
    uint32_t width;
    int32_t height;
    uint32_t bytesPerLine;
};

struct DecodeOutcome {
    int32_t result = 99;
    std::vector<std::vector<uint8_t>> rows;
    std::vector<int32_t> readsAtRow; // kernel reads made when each row arrived
    std::vector<std::string> breaches;
    bool bitmapTouched = false;
    int32_t outstandingBlocks = 0;
    int32_t openHandles = 0;
    KernelCounts counts;
    WorkCounters work;
};

// Blocks a decode holds while it delivers rows.
inline constexpr int32_t DECODE_BLOCKS = 28;

// Resets the instrumented kernel, serves file under one name, applies faults and
// decodes with the given geometry. The ImageInfo height is the geometry's.
DecodeOutcome decodeFile(const std::vector<uint8_t> &file, const Geometry &geometry,
                         const KernelFaults &faults = {});

// The header's width and height, with bytesPerLine for that width.
Geometry headerGeometry(const std::vector<uint8_t> &file);

} // namespace zorb::testing

#endif
