#include "fuzz_kernel.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "zorbkern.h"

namespace zorb::fuzz {

namespace {

// A decode makes 28 allocations; a few more leave room to catch a leak
// rather than overflow this table.
constexpr int32_t MAX_BLOCKS = 64;
constexpr int32_t MODULE_HANDLE = 7;
constexpr int32_t HOST_HANDLE = 9;

struct Block {
    void *pointer;
    uint32_t size;
};

struct Kernel {
    const uint8_t *data = nullptr;
    size_t size = 0;
    KernelFault fault;
    int64_t readBudget = 0;
    KernelStats stats;
    Block blocks[MAX_BLOCKS];
    bool moduleHandleOpen = false;
    bool hostHandleOpen = false;
    size_t modulePosition = 0;
    size_t hostPosition = 0;
    int32_t allocationCalls = 0;
    int64_t moduleReads = 0;
    uint8_t allocationFill = 0xA5;
};

Kernel kernel;

} // namespace

void fuzzFailure(const char *what) {
    std::fprintf(stderr, "zorb fuzz: %s\n", what);
    std::fflush(stderr);
    std::abort();
}

void resetKernel(const uint8_t *data, size_t size, KernelFault fault, int64_t readBudget,
                 uint8_t allocationFill) {
    for (Block &block : kernel.blocks)
        if (block.pointer != nullptr)
            std::free(block.pointer);
    kernel = Kernel{};
    kernel.data = data;
    kernel.size = size;
    kernel.fault = fault;
    kernel.readBudget = readBudget;
    kernel.allocationFill = allocationFill;
}

int32_t openForHost() {
    kernel.hostHandleOpen = true;
    kernel.hostPosition = 0;
    return HOST_HANDLE;
}

void closeForHost(int32_t handle) {
    if (handle != HOST_HANDLE || !kernel.hostHandleOpen)
        fuzzFailure("host handle closed twice");
    kernel.hostHandleOpen = false;
}

const KernelStats &kernelStats() { return kernel.stats; }

} // namespace zorb::fuzz

using zorb::fuzz::FaultKind;
using zorb::fuzz::fuzzFailure;
using zorb::fuzz::kernel;

extern "C" {

int32_t hostOpen(const char *name, int32_t access, int32_t permission) {
    if (name == nullptr || std::strcmp(name, zorb::fuzz::FUZZ_FILE_NAME) != 0 ||
        access != HOST_ACCESS_READ_BINARY || permission != HOST_PERMISSION_READ)
        fuzzFailure("hostOpen called with another name, access or permission");
    if (kernel.moduleHandleOpen)
        fuzzFailure("hostOpen called while the module's handle is open");
    if (kernel.fault.kind == FaultKind::failOpen)
        return -1;
    kernel.moduleHandleOpen = true;
    kernel.modulePosition = 0;
    ++kernel.stats.opens;
    ++kernel.stats.openHandles;
    return zorb::fuzz::MODULE_HANDLE;
}

int32_t hostRead(int32_t handle, void *buffer, int32_t count) {
    const int64_t index = ++kernel.stats.reads;
    if (kernel.readBudget > 0 && index > kernel.readBudget)
        fuzzFailure("decode work exceeded its bound (more reads than the image can need)");
    size_t *position;
    if (handle == zorb::fuzz::MODULE_HANDLE && kernel.moduleHandleOpen) {
        position = &kernel.modulePosition;
        // The module's first three reads are the header; the fourth is the
        // first chunk of the bitstream.
        if (++kernel.moduleReads == 4)
            kernel.stats.allocationsAtFirstBitRead = kernel.stats.allocations;
    }
    else if (handle == zorb::fuzz::HOST_HANDLE && kernel.hostHandleOpen)
        position = &kernel.hostPosition;
    else
        fuzzFailure("hostRead on a handle that is not open");
    if (count < 0 || (buffer == nullptr && count > 0))
        fuzzFailure("hostRead with a negative count or no buffer");
    if (kernel.fault.kind == FaultKind::failRead && index == kernel.fault.index)
        return -1;
    size_t take = *position < kernel.size ? kernel.size - *position : 0;
    if (take > static_cast<size_t>(count))
        take = static_cast<size_t>(count);
    if (kernel.fault.kind == FaultKind::shortRead && index == kernel.fault.index &&
        take > static_cast<size_t>(kernel.fault.shortCount))
        take = static_cast<size_t>(kernel.fault.shortCount);
    if (take > 0) {
        std::memcpy(buffer, kernel.data + *position, take);
        *position += take;
    }
    // Touch the whole destination, so that a buffer shorter than the count
    // asked for is reported here and not somewhere later.
    if (count > 0) {
        volatile const uint8_t *bytes = static_cast<const uint8_t *>(buffer);
        (void)bytes[0];
        (void)bytes[count - 1];
    }
    return static_cast<int32_t>(take);
}

int32_t hostSeek(int32_t handle, int32_t offset, int32_t origin) {
    if (handle != zorb::fuzz::HOST_HANDLE || !kernel.hostHandleOpen)
        fuzzFailure("hostSeek on a handle other than the host's");
    if (offset != 0 || origin != HOST_SEEK_SET)
        fuzzFailure("hostSeek to somewhere other than the start");
    kernel.hostPosition = 0;
    return 0;
}

int32_t hostClose(int32_t handle) {
    if (handle != zorb::fuzz::MODULE_HANDLE || !kernel.moduleHandleOpen)
        fuzzFailure("hostClose of a handle that the module does not hold");
    kernel.moduleHandleOpen = false;
    ++kernel.stats.closes;
    --kernel.stats.openHandles;
    return 0;
}

void *hostAlloc(uint32_t size) {
    const int32_t call = ++kernel.allocationCalls;
    if (kernel.fault.kind == FaultKind::failAllocation && call == kernel.fault.index)
        return nullptr;
    for (zorb::fuzz::Block &block : kernel.blocks) {
        if (block.pointer != nullptr)
            continue;
        // Exactly size bytes (at least one), so that ASan sees any access past
        // the end; filled with garbage, since contents are not assumed.
        block.pointer = std::malloc(size == 0 ? 1 : size);
        if (block.pointer == nullptr)
            fuzzFailure("the fuzz kernel ran out of memory");
        std::memset(block.pointer, kernel.allocationFill, size);
        block.size = size;
        ++kernel.stats.allocations;
        ++kernel.stats.liveBlocks;
        kernel.stats.liveBytes += size;
        if (kernel.stats.liveBytes > kernel.stats.peakBytes)
            kernel.stats.peakBytes = kernel.stats.liveBytes;
        return block.pointer;
    }
    fuzzFailure("more blocks held at once than a decode ever needs");
}

void hostFree(void *pointer) {
    if (pointer == nullptr)
        fuzzFailure("hostFree of a null pointer");
    for (zorb::fuzz::Block &block : kernel.blocks) {
        if (block.pointer != pointer)
            continue;
        std::free(block.pointer);
        kernel.stats.liveBytes -= block.size;
        block = zorb::fuzz::Block{nullptr, 0};
        ++kernel.stats.frees;
        --kernel.stats.liveBlocks;
        return;
    }
    fuzzFailure("hostFree of a block this kernel did not give out (or freed twice)");
}

uint32_t hostCreatePalette(const uint8_t *entries, uint32_t paletteParam) {
    if (entries == nullptr)
        fuzzFailure("hostCreatePalette without entries");
    ++kernel.stats.palettes;
    return 0x50000000u ^ paletteParam ^ entries[0];
}

int32_t hostPaletteEntries(uint32_t, uint8_t *) { return 0; }

} // extern "C"
