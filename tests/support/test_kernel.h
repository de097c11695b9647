// A host kernel for tests: in-memory files, counted calls and injected
// faults. Linked in place of libzorbkern.so, it lets a test fail the Nth
// allocation, shorten or fail the Nth read, fail opens, and check that
// every block was freed and every handle closed.
#ifndef ZORB_TESTS_TEST_KERNEL_H
#define ZORB_TESTS_TEST_KERNEL_H

#include <cstdint>
#include <string>
#include <vector>

namespace zorb::testing {

struct KernelCall {
    enum Kind { open, read, seek, close, alloc, free, palette } kind;
    int32_t handle;   // open (result), read, seek, close
    int64_t argument; // read: count asked; seek: offset; alloc: size;
                      // free: the 1-based index of the allocation that gave the block
    int64_t result;   // read: count returned; seek: position; alloc: 1 or 0
};

struct KernelFaults {
    int32_t failAllocation = 0;     // 1-based index of the allocation that fails; 0: none
    bool failAllAllocationsFrom = false; // with failAllocation: that one and every later one fail
    bool failOpen = false;
    int32_t shortRead = 0;          // 1-based index of the read that comes back short
    int32_t shortReadCount = 0;     // how many bytes that read delivers at most
    int32_t failRead = 0;           // 1-based index of the read that returns -1
};

struct KernelCounts {
    int32_t opens = 0, failedOpens = 0, closes = 0, reads = 0, seeks = 0;
    int32_t allocations = 0, failedAllocations = 0, frees = 0, palettes = 0;
    int64_t bytesRead = 0;
};

class TestKernel {
public:
    // Forgets every file, handle, count and fault.
    static void reset();

    // Makes name openable through hostOpen with the given content.
    static void addFile(const std::string &name, std::vector<uint8_t> content);
    // Opens a file directly, as a host does before fltInfo; -1 if unknown.
    static int32_t openForHost(const std::string &name);
    // The position of an open handle, or -1.
    static int64_t position(int32_t handle);
    // Highest file offset + 1 that any read reached on this handle.
    static int64_t highestOffsetRead(int32_t handle);
    static bool isOpen(int32_t handle);

    static KernelFaults &faults();
    static const KernelCounts &counts();
    static const std::vector<KernelCall> &calls();
    static const std::vector<uint32_t> &allocationSizes();

    // Blocks allocated and not yet freed; handles opened through hostOpen
    // and not yet closed.
    static int32_t outstandingBlocks();
    static int32_t openHandles();

    // The colour entries and parameter of the last hostCreatePalette call.
    static std::vector<uint8_t> lastPaletteEntries();
    static uint32_t lastPaletteParam();
    static uint32_t lastPaletteValue();
};

} // namespace zorb::testing

#endif
