// A host kernel over POSIX files that counts the module's memory: the
// bytes held at each moment, their peak and the number of blocks.
#ifndef ZORB_BENCH_COUNTING_KERNEL_H
#define ZORB_BENCH_COUNTING_KERNEL_H

#include <cstdint>

namespace zorb::bench {

struct HeapCounts {
    uint64_t currentBytes = 0;
    uint64_t peakBytes = 0;
    uint32_t allocations = 0;
    uint32_t frees = 0;
};

// Clears the counts (blocks still held keep counting towards currentBytes).
void resetHeapCounts();
HeapCounts heapCounts();

} // namespace zorb::bench

#endif
