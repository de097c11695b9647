/*
 * Implements the host functions over one shared KernelState: a test prepares files and faults,
 * runs code that calls the host, then reads what happened through TestKernel. Reads and
 * allocations are numbered from 1 and compared with the chosen faults, and calls are logged with
 * their outcome. Blocks and handles stay in maps while they live, which is how leaks show. The
 * state outlasts a single test, so reset has to run between tests that must not affect each other.
 * There is no lock, so calls must not overlap.
 */
#include "test_kernel.h"

#include <cstdlib>
#include <cstring>
#include <map>

#include "zorbkern.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZORB_TEST_KERNEL_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
// GCC announces the sanitizer with this macro, Clang through __has_feature. If both hold, the
// second definition is identical to the first and therefore legal.
#define ZORB_TEST_KERNEL_ASAN 1
#endif
#ifdef ZORB_TEST_KERNEL_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace zorb::testing {

namespace {

// A 0-byte block still occupies a byte; under the sanitizer that byte is
// poisoned, so that any access to it is reported.
void poisonEmptyBlock(void *block, uint32_t size) {
#ifdef ZORB_TEST_KERNEL_ASAN
    if (size == 0)
        ASAN_POISON_MEMORY_REGION(block, 1);
#else
    (void)block, (void)size;
#endif
}

void releaseBlock(void *block) {
#ifdef ZORB_TEST_KERNEL_ASAN
    // Undoes poisonEmptyBlock before the memory goes back; in a block of 1 byte or more that byte
    // was not poisoned and nothing changes.
    ASAN_UNPOISON_MEMORY_REGION(block, 1);
#endif
    std::free(block);
}

struct OpenFile {
    std::string name;
    int64_t position = 0;
    int64_t highestOffset = 0;
    bool hostOwned = false; // opened by openForHost, not through hostOpen
};

// nextHandle only grows until a reset, so the number of a closed handle does not come back and a
// late use of it finds no entry.
struct KernelState {
    std::map<std::string, std::vector<uint8_t>> files;
    std::map<int32_t, OpenFile> handles;
    std::map<void *, int32_t> blocks; // live block -> its 1-based allocation index
    int32_t nextHandle = 3;
    KernelFaults faults;
    KernelCounts counts;
    std::vector<KernelCall> calls;
    std::vector<uint32_t> allocationSizes;
    std::vector<uint8_t> lastPalette;
    uint32_t lastPaletteParam = 0;
    uint32_t lastPaletteValue = 0;
};

KernelState &state() {
    static KernelState kernel;
    return kernel;
}

int32_t openFile(const std::string &name, bool hostOwned) {
    KernelState &k = state();
    if (k.files.find(name) == k.files.end())
        return -1;
    const int32_t handle = k.nextHandle++;
    // The handle keeps the file's name, not its content, so addFile under the same name changes
    // what an open handle reads next.
    k.handles[handle] = OpenFile{name, 0, 0, hostOwned};
    return handle;
}

} // namespace

void TestKernel::reset() {
    KernelState &k = state();
    // Blocks still live are freed here, so pointers to them are dead afterwards. The state is then
    // assigned in place: a reference from faults() stays valid and shows the defaults.
    for (const auto &entry : k.blocks)
        releaseBlock(entry.first);
    k = KernelState{};
}

void TestKernel::addFile(const std::string &name, std::vector<uint8_t> content) {
    state().files[name] = std::move(content);
}

int32_t TestKernel::openForHost(const std::string &name) { return openFile(name, true); }

int64_t TestKernel::position(int32_t handle) {
    auto it = state().handles.find(handle);
    return it == state().handles.end() ? -1 : it->second.position;
}

// The entry goes away with hostClose, so a test has to ask before the handle is closed; afterwards
// the answer is -1.
int64_t TestKernel::highestOffsetRead(int32_t handle) {
    auto it = state().handles.find(handle);
    return it == state().handles.end() ? -1 : it->second.highestOffset;
}

bool TestKernel::isOpen(int32_t handle) { return state().handles.count(handle) != 0; }

KernelFaults &TestKernel::faults() { return state().faults; }
const KernelCounts &TestKernel::counts() { return state().counts; }
const std::vector<KernelCall> &TestKernel::calls() { return state().calls; }
const std::vector<uint32_t> &TestKernel::allocationSizes() { return state().allocationSizes; }

int32_t TestKernel::outstandingBlocks() { return static_cast<int32_t>(state().blocks.size()); }

int32_t TestKernel::openHandles() {
    int32_t open = 0;
    for (const auto &entry : state().handles)
        open += entry.second.hostOwned ? 0 : 1;
    return open;
}

std::vector<uint8_t> TestKernel::lastPaletteEntries() { return state().lastPalette; }
uint32_t TestKernel::lastPaletteParam() { return state().lastPaletteParam; }
uint32_t TestKernel::lastPaletteValue() { return state().lastPaletteValue; }

} // namespace zorb::testing

using zorb::testing::KernelCall;

extern "C" {

int32_t hostOpen(const char *name, int32_t access, int32_t permission) {
    auto &k = zorb::testing::state();
    int32_t handle = -1;
    if (!k.faults.failOpen && name != nullptr && access == HOST_ACCESS_READ_BINARY &&
        permission == HOST_PERMISSION_READ)
        handle = zorb::testing::openFile(name, false);
    if (handle < 0)
        ++k.counts.failedOpens;
    else
        ++k.counts.opens;
    k.calls.push_back(KernelCall{KernelCall::open, handle, access, handle});
    return handle;
}

int32_t hostRead(int32_t handle, void *buffer, int32_t count) {
    auto &k = zorb::testing::state();
    const int32_t index = ++k.counts.reads;
    int32_t result = -1;
    auto it = k.handles.find(handle);
    // A failRead of 0 matches no read, since index starts at 1. Reads on unknown handles take a
    // number too.
    if (it != k.handles.end() && count >= 0 && index != k.faults.failRead) {
        const std::vector<uint8_t> &content = k.files[it->second.name];
        int64_t available = static_cast<int64_t>(content.size()) - it->second.position;
        if (available < 0)
            available = 0;
        // With 100 bytes asked, 60 left and shortReadCount 10, take is 60, then 10 if this is the
        // read picked by shortRead. The position moves by those 10, so the next read goes on from
        // there.
        int64_t take = count < available ? count : available;
        if (index == k.faults.shortRead && take > k.faults.shortReadCount)
            take = k.faults.shortReadCount;
        if (take > 0)
            std::memcpy(buffer, content.data() + it->second.position, static_cast<size_t>(take));
        it->second.position += take;
        if (it->second.position > it->second.highestOffset)
            it->second.highestOffset = it->second.position;
        result = static_cast<int32_t>(take);
        k.counts.bytesRead += take;
    }
    k.calls.push_back(KernelCall{KernelCall::read, handle, count, result});
    return result;
}

int32_t hostSeek(int32_t handle, int32_t offset, int32_t origin) {
    auto &k = zorb::testing::state();
    ++k.counts.seeks;
    int32_t result = -1;
    auto it = k.handles.find(handle);
    if (it != k.handles.end()) {
        const int64_t size = static_cast<int64_t>(k.files[it->second.name].size());
        // With a file of 24 bytes, HOST_SEEK_END and -4 give 20. A target past the end is
        // accepted, and a read there returns 0 bytes; one before the start returns -1 and leaves
        // the position alone.
        int64_t base = origin == HOST_SEEK_SET ? 0 : origin == HOST_SEEK_CUR ? it->second.position : size;
        if (origin >= HOST_SEEK_SET && origin <= HOST_SEEK_END && base + offset >= 0) {
            it->second.position = base + offset;
            result = static_cast<int32_t>(it->second.position);
        }
    }
    k.calls.push_back(KernelCall{KernelCall::seek, handle, offset, result});
    return result;
}

int32_t hostClose(int32_t handle) {
    auto &k = zorb::testing::state();
    ++k.counts.closes;
    // Closing a handle twice gives -1 the second time, yet both calls count in closes.
    const int32_t result = k.handles.erase(handle) == 1 ? 0 : -1;
    k.calls.push_back(KernelCall{KernelCall::close, handle, 0, result});
    return result;
}

void *hostAlloc(uint32_t size) {
    auto &k = zorb::testing::state();
    const int32_t index = ++k.counts.allocations;
    k.allocationSizes.push_back(size);
    // Failed requests use up an index as well. With failAllocation 3 the third request fails; with
    // failAllAllocationsFrom set too, so do the fourth and all later ones.
    const bool fail = k.faults.failAllocation != 0 &&
                      (index == k.faults.failAllocation ||
                       (k.faults.failAllAllocationsFrom && index > k.faults.failAllocation));
    // Exactly the size asked for, so that the sanitizer build catches any
    // access past a block's end (even of a 0-byte block).
    void *block = nullptr;
    if (!fail) {
        block = std::malloc(size);
        // malloc(0) may return null without being out of memory; a one-byte block gives the caller
        // a pointer that cannot be mistaken for a failure.
        if (block == nullptr && size == 0)
            block = std::malloc(1);
    }
    if (block == nullptr) {
        ++k.counts.failedAllocations;
    } else {
        // Contents are not assumed: fill with garbage so that a missing
        // initialisation shows.
        std::memset(block, 0xA5, size);
        zorb::testing::poisonEmptyBlock(block, size);
        k.blocks[block] = index;
    }
    k.calls.push_back(KernelCall{KernelCall::alloc, -1, size, block != nullptr ? 1 : 0});
    return block;
}

void hostFree(void *block) {
    auto &k = zorb::testing::state();
    ++k.counts.frees;
    auto it = k.blocks.find(block);
    // A null pointer ends here too, because only successful allocations enter the map.
    if (it == k.blocks.end())
        std::abort(); // a block that this kernel never gave out, or freed twice
    const int32_t allocationIndex = it->second;
    k.blocks.erase(it);
    zorb::testing::releaseBlock(block);
    k.calls.push_back(KernelCall{KernelCall::free, -1, allocationIndex, 0});
}

uint32_t hostCreatePalette(const uint8_t *entries, uint32_t paletteParam) {
    auto &k = zorb::testing::state();
    ++k.counts.palettes;
    // entries must point to at least 8 readable bytes. They are copied, so a test can look at them
    // after the caller's buffer is gone. The value returned differs from call to call: 0x5A000001,
    // then 0x5A000002.
    k.lastPalette.assign(entries, entries + 8);
    k.lastPaletteParam = paletteParam;
    k.lastPaletteValue = 0x5A000000u + static_cast<uint32_t>(k.counts.palettes);
    k.calls.push_back(KernelCall{KernelCall::palette, -1, paletteParam, k.lastPaletteValue});
    return k.lastPaletteValue;
}

int32_t hostPaletteEntries(uint32_t, uint8_t *) { return 0; }

} // extern "C"
