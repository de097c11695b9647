// An instrumented host kernel: the ZORBKERN services over in-memory files,
// for the tests, the fuzz harnesses and the benchmark's memory count.
// Linked in place of libzorbkern.so under the module's code, it counts
// every call and every block (with the bytes held and their peak), can
// fail the Nth allocation (or every one from it), shorten or fail the Nth
// read, fail opens, bound the reads a decode may make, and keep a log of
// the calls. The log is optional, so that a fuzz run stays lean; in strict
// mode any use of the services outside their contract (an unknown file, a
// handle that is not open, a foreign block, a seek other than to the
// start) is reported to a handler instead of being answered with -1.
#ifndef ZORB_INSTRUMENTED_KERNEL_H
#define ZORB_INSTRUMENTED_KERNEL_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zorb {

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

struct KernelSettings {
    bool logCalls = true;          // keep calls()
    int64_t readBudget = 0;        // more reads than this are misuse; 0: unbounded
    uint8_t allocationFill = 0xA5; // new blocks are filled with it: contents are not assumed
    // Strict mode: called with a one-line reason on misuse (it may abort);
    // null answers misuse as the services' failures (-1) do.
    void (*onMisuse)(const char *reason) = nullptr;
};

struct KernelCounts {
    int32_t opens = 0, failedOpens = 0, closes = 0, reads = 0, seeks = 0;
    int32_t allocations = 0, failedAllocations = 0, frees = 0, palettes = 0;
    int64_t bytesRead = 0;
    uint64_t liveBytes = 0; // bytes in blocks held now
    uint64_t peakBytes = 0; // most bytes held at once
    // Blocks held when a handle from hostOpen made its fourth read: the
    // module's first three reads are the header, the fourth the first
    // chunk of the bitstream. -1 until then.
    int32_t blocksAtFirstBitRead = -1;
};

class InstrumentedKernel {
public:
    // Frees every block, forgets every file, handle, count and fault.
    static void reset(const KernelSettings &settings = {});
    // Forgets the counts (and the log) but keeps files, handles and blocks;
    // the bytes held stay counted.
    static void resetCounts();

    // Makes name openable through hostOpen with the given content.
    static void addFile(const std::string &name, std::vector<uint8_t> content);
    // The same without a copy: data must outlive its use.
    static void serveFile(const std::string &name, const uint8_t *data, size_t size);
    // Opens a file directly, as a host does before fltInfo; -1 if unknown.
    // Such a handle is the host's: not among openHandles().
    static int32_t openForHost(const std::string &name);
    static void closeForHost(int32_t handle);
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

} // namespace zorb

#endif
