// The fuzz harnesses' kernel: the instrumented kernel with one in-memory
// file, every block and handle tracked, optional injected faults, and a
// bound on the reads a decode may make. Lean on purpose (no call log), so
// that a run stays fast and a runaway decode shows up as an exceeded read
// budget rather than as growing memory; any misuse of the kernel aborts
// with its reason.
#ifndef ZORB_FUZZ_FUZZ_KERNEL_H
#define ZORB_FUZZ_FUZZ_KERNEL_H

#include <cstddef>
#include <cstdint>

namespace zorb::fuzz {

// The name under which the fuzz input is served to hostOpen.
inline constexpr const char *FUZZ_FILE_NAME = "fuzz-input.zorb";

enum class FaultKind : uint8_t { none, failAllocation, shortRead, failRead, failOpen };

struct KernelFault {
    FaultKind kind = FaultKind::none;
    int32_t index = 0;      // 1-based allocation or read that fails
    int32_t shortCount = 0; // bytes a short read delivers at most
};

struct KernelStats {
    int32_t allocations = 0;  // successful hostAlloc calls
    int32_t frees = 0;
    int32_t liveBlocks = 0;
    uint64_t liveBytes = 0;
    uint64_t peakBytes = 0;   // most bytes held at once
    int32_t opens = 0;        // successful hostOpen calls
    int32_t closes = 0;       // hostClose of a handle from hostOpen
    int32_t openHandles = 0;  // handles from hostOpen not yet closed
    int64_t reads = 0;        // every hostRead call
    int32_t palettes = 0;
    int32_t allocationsAtFirstBitRead = -1; // allocations held when the bitstream's first chunk is read
};

// Serves data (not copied: it must outlive the decode) as the only file,
// forgets every count, sets the fault and the read budget (0: unbounded).
// New blocks are filled with allocationFill: contents are not assumed, and
// two decodes with different fills must deliver the same rows.
void resetKernel(const uint8_t *data, size_t size, KernelFault fault, int64_t readBudget,
                 uint8_t allocationFill = 0xA5);

// Opens the file as a host does before fltInfo; such a handle is the
// host's and is not counted among openHandles.
int32_t openForHost();
void closeForHost(int32_t handle);

const KernelStats &kernelStats();

// Prints a one-line reason and aborts, so that libFuzzer records the input.
[[noreturn]] void fuzzFailure(const char *what);

} // namespace zorb::fuzz

#endif
