/*
 * Supplies a kernel's host functions on top of POSIX calls and keeps a running account of the
 * memory handed out by hostAlloc and given back to hostFree. blockSizes remembers the size of each
 * live block, because hostFree gets just a pointer and must know how much to subtract. A
 * measurement calls resetHeapCounts, runs the code and then reads heapCounts.
 */
#include "counting_kernel.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "zorbkern.h"

namespace zorb::bench {

namespace {

HeapCounts counts;
std::unordered_map<void *, uint32_t> blockSizes;

} // namespace

void resetHeapCounts() {
    // Held bytes survive the reset, since later frees will subtract them; the peak restarts from
    // there.
    const uint64_t held = counts.currentBytes;
    counts = HeapCounts{};
    counts.currentBytes = held;
    counts.peakBytes = held;
}

HeapCounts heapCounts() { return counts; }

} // namespace zorb::bench

using zorb::bench::blockSizes;
using zorb::bench::counts;

extern "C" {

int32_t hostOpen(const char *name, int32_t access, int32_t permission) {
    if (access != HOST_ACCESS_READ_BINARY || permission != HOST_PERMISSION_READ)
        return -1;
    return ::open(name, O_RDONLY);
}

int32_t hostRead(int32_t handle, void *buffer, int32_t count) {
    int32_t done = 0;
    // read may deliver less than asked, so it is repeated; an error after some bytes still returns
    // those bytes.
    while (done < count) {
        const ssize_t got = ::read(handle, static_cast<char *>(buffer) + done,
                                   static_cast<size_t>(count - done));
        if (got <= 0)
            return got < 0 && done == 0 ? -1 : done;
        done += static_cast<int32_t>(got);
    }
    return done;
}

int32_t hostSeek(int32_t handle, int32_t offset, int32_t origin) {
    return static_cast<int32_t>(::lseek(handle, offset, origin));
}

int32_t hostClose(int32_t handle) { return ::close(handle); }

void *hostAlloc(uint32_t size) {
    // A request for 0 bytes still gets a block of its own, counted as 0 bytes.
    void *block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr)
        return nullptr;
    blockSizes[block] = size;
    counts.currentBytes += size;
    counts.peakBytes = std::max(counts.peakBytes, counts.currentBytes);
    ++counts.allocations;
    return block;
}

void hostFree(void *block) {
    auto found = blockSizes.find(block);
    if (found != blockSizes.end()) {
        counts.currentBytes -= found->second;
        blockSizes.erase(found);
    }
    ++counts.frees;
    std::free(block);
}

uint32_t hostCreatePalette(const uint8_t *, uint32_t) { return 1; }

int32_t hostPaletteEntries(uint32_t, uint8_t *) { return 0; }

} // extern "C"
