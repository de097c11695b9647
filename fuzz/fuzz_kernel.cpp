// The fuzz harnesses' view of the instrumented kernel: one file served
// from the input, strict (any misuse ends the run with its reason), no
// call log, and a bound on the reads a decode may make.
#include "fuzz_kernel.h"

#include <cstdio>
#include <cstdlib>

#include "instrumented_kernel.h"

namespace zorb::fuzz {

void fuzzFailure(const char *what) {
    std::fprintf(stderr, "zorb fuzz: %s\n", what);
    // Flushed first because abort need not flush stdio streams, and the reason could be lost.
    std::fflush(stderr);
    std::abort();
}

void resetKernel(const uint8_t *data, size_t size, KernelFault fault, int64_t readBudget,
                 uint8_t allocationFill) {
    KernelSettings settings;
    settings.logCalls = false;
    settings.readBudget = readBudget;
    settings.allocationFill = allocationFill;
    // The handler never returns, so a run ends at its first misuse.
    settings.onMisuse = [](const char *reason) { fuzzFailure(reason); };
    InstrumentedKernel::reset(settings);
    InstrumentedKernel::serveFile(FUZZ_FILE_NAME, data, size);
    KernelFaults &faults = InstrumentedKernel::faults();
    // One call arms at most one kind of fault. With shortRead, index 2 and shortCount 5, the
    // second read delivers at most 5 bytes; failOpen ignores the index.
    switch (fault.kind) {
    case FaultKind::none: break;
    case FaultKind::failAllocation: faults.failAllocation = fault.index; break;
    case FaultKind::shortRead:
        faults.shortRead = fault.index;
        faults.shortReadCount = fault.shortCount;
        break;
    case FaultKind::failRead: faults.failRead = fault.index; break;
    case FaultKind::failOpen: faults.failOpen = true; break;
    }
}

int32_t openForHost() { return InstrumentedKernel::openForHost(FUZZ_FILE_NAME); }

void closeForHost(int32_t handle) { InstrumentedKernel::closeForHost(handle); }

// Each call refills the same static record, so a reference from an earlier call shows the new
// numbers too, but it does not follow the kernel between calls. Copy the record to compare two
// moments.
const KernelStats &kernelStats() {
    static KernelStats stats;
    const KernelCounts &counts = InstrumentedKernel::counts();
    // The kernel's count includes failed attempts, so 5 attempts with one failure are reported as
    // 4.
    stats.allocations = counts.allocations - counts.failedAllocations;
    stats.frees = counts.frees;
    stats.liveBlocks = InstrumentedKernel::outstandingBlocks();
    stats.liveBytes = counts.liveBytes;
    stats.peakBytes = counts.peakBytes;
    stats.opens = counts.opens;
    stats.closes = counts.closes;
    stats.openHandles = InstrumentedKernel::openHandles();
    stats.reads = counts.reads;
    stats.palettes = counts.palettes;
    stats.allocationsAtFirstBitRead = counts.blocksAtFirstBitRead;
    return stats;
}

} // namespace zorb::fuzz
