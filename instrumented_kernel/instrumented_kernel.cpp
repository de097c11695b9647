// One implementation of the host kernel's services for everything that
// watches the module at work: files from memory, blocks and handles
// tracked, faults injected where asked.
#include "instrumented_kernel.h"

#include <cstdlib>
#include <cstring>
#include <map>

#include "zorbkern.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// Clang reports the sanitizer through __has_feature. The test has its own nested #if because a
// preprocessor without that macro could not parse both conditions on one line.
#define ZORB_KERNEL_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
// GCC defines this macro instead. If both tests hold, the second definition is identical to the
// first, which the preprocessor allows.
#define ZORB_KERNEL_ASAN 1
#endif
#ifdef ZORB_KERNEL_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace zorb {

namespace {

// A 0-byte block still occupies a byte; under the sanitizer that byte is
// poisoned, so that any access to it is reported.
void poisonEmptyBlock(void *block, uint32_t size) {
#ifdef ZORB_KERNEL_ASAN
    if (size == 0)
        ASAN_POISON_MEMORY_REGION(block, 1);
#else
    (void)block, (void)size;
#endif
}

// Undoes poisonEmptyBlock before the memory goes back to malloc. The size is not needed: the first
// byte of a block that is not empty is already addressable, so unpoisoning it changes nothing.
void releaseBlock(void *block) {
#ifdef ZORB_KERNEL_ASAN
    ASAN_UNPOISON_MEMORY_REGION(block, 1);
#endif
    std::free(block);
}

// A file's bytes: its own copy, or borrowed from the caller.
struct File {
    std::vector<uint8_t> copy;
    // Points into copy's buffer or at the caller's bytes, so it has to be set again whenever copy
    // is replaced.
    const uint8_t *data = nullptr;
    size_t size = 0;
};

// Refers to its file by name, not by pointer. Each read or seek looks the name up again, so
// replacing a file's content also changes what handles already open on it see.
struct OpenFile {
    std::string name;
    int64_t position = 0;
    int64_t highestOffset = 0;
    bool hostOwned = false; // opened by openForHost, not through hostOpen
    int32_t reads = 0;
};

struct KernelState {
    std::map<std::string, File> files;
    std::map<int32_t, OpenFile> handles;
    struct Block {
        int32_t index; // 1-based allocation index
        uint32_t size;
    };
    std::map<void *, Block> blocks; // live blocks
    // Handles count up and are not reused before a reset, so a closed handle stays unknown and a
    // late use of it is caught.
    int32_t nextHandle = 3;
    KernelSettings settings;
    KernelFaults faults;
    KernelCounts counts;
    std::vector<KernelCall> calls;
    std::vector<uint32_t> allocationSizes;
    std::vector<uint8_t> lastPalette;
    uint32_t lastPaletteParam = 0;
    uint32_t lastPaletteValue = 0;
};

// The one state behind both the class and the C services, built on first use. It has no lock, so
// calls must not overlap between threads.
KernelState &state() {
    static KernelState kernel;
    return kernel;
}

// Misuse of a service: reported in strict mode; the caller answers it as
// a failure.
void misuse(const char *reason) {
    // Without a handler this does nothing, and a handler may also return. Callers therefore have
    // to go on to a defined result of their own after reporting.
    if (state().settings.onMisuse != nullptr)
        state().settings.onMisuse(reason);
}

void logCall(const KernelCall &call) {
    if (state().settings.logCalls)
        state().calls.push_back(call);
}

// Shared by hostOpen and openForHost. An unknown name uses up no handle number.
int32_t openFile(const std::string &name, bool hostOwned) {
    KernelState &k = state();
    if (k.files.find(name) == k.files.end())
        return -1;
    const int32_t handle = k.nextHandle++;
    k.handles[handle] = OpenFile{name, 0, 0, hostOwned, 0};
    return handle;
}

} // namespace

void InstrumentedKernel::reset(const KernelSettings &settings) {
    KernelState &k = state();
    // The map holds bare pointers, so the blocks must be released before the assignment below
    // drops the only record of them.
    for (const auto &entry : k.blocks)
        releaseBlock(entry.first);
    k = KernelState{};
    k.settings = settings;
}

void InstrumentedKernel::resetCounts() {
    KernelState &k = state();
    // Blocks that outlive the reset are still subtracted when freed. Starting from 0 would make
    // the unsigned liveBytes wrap. The peak restarts from the same figure.
    const uint64_t held = k.counts.liveBytes;
    // The fault indices are compared with these counters, so numbering restarts at 1 while the
    // faults themselves stay armed.
    k.counts = KernelCounts{};
    k.counts.liveBytes = k.counts.peakBytes = held;
    k.calls.clear();
    k.allocationSizes.clear();
}

void InstrumentedKernel::addFile(const std::string &name, std::vector<uint8_t> content) {
    File &file = state().files[name];
    file.copy = std::move(content);
    // Taken only after the move, when copy owns its final buffer. For empty content it may be
    // null, with size 0.
    file.data = file.copy.data();
    file.size = file.copy.size();
}

void InstrumentedKernel::serveFile(const std::string &name, const uint8_t *data, size_t size) {
    state().files[name] = File{{}, data, size};
}

int32_t InstrumentedKernel::openForHost(const std::string &name) { return openFile(name, true); }

// Accepts only handles from openForHost. One that the module opened is reported as misuse and
// stays open.
void InstrumentedKernel::closeForHost(int32_t handle) {
    auto it = state().handles.find(handle);
    if (it == state().handles.end() || !it->second.hostOwned) {
        misuse("a host handle closed twice, or one the host does not hold");
        return;
    }
    state().handles.erase(it);
}

int64_t InstrumentedKernel::position(int32_t handle) {
    auto it = state().handles.find(handle);
    return it == state().handles.end() ? -1 : it->second.position;
}

int64_t InstrumentedKernel::highestOffsetRead(int32_t handle) {
    auto it = state().handles.find(handle);
    return it == state().handles.end() ? -1 : it->second.highestOffset;
}

bool InstrumentedKernel::isOpen(int32_t handle) { return state().handles.count(handle) != 0; }

// The references returned here point into the static state, which reset assigns in place. They
// stay valid, but their contents change with later calls.
KernelFaults &InstrumentedKernel::faults() { return state().faults; }
const KernelCounts &InstrumentedKernel::counts() { return state().counts; }
const std::vector<KernelCall> &InstrumentedKernel::calls() { return state().calls; }
const std::vector<uint32_t> &InstrumentedKernel::allocationSizes() { return state().allocationSizes; }

int32_t InstrumentedKernel::outstandingBlocks() { return static_cast<int32_t>(state().blocks.size()); }

int32_t InstrumentedKernel::openHandles() {
    int32_t open = 0;
    for (const auto &entry : state().handles)
        open += entry.second.hostOwned ? 0 : 1;
    return open;
}

std::vector<uint8_t> InstrumentedKernel::lastPaletteEntries() { return state().lastPalette; }
uint32_t InstrumentedKernel::lastPaletteParam() { return state().lastPaletteParam; }
uint32_t InstrumentedKernel::lastPaletteValue() { return state().lastPaletteValue; }

} // namespace zorb

using zorb::KernelCall;

extern "C" {

int32_t hostOpen(const char *name, int32_t access, int32_t permission) {
    auto &k = zorb::state();
    int32_t handle = -1;
    // The tests run in order and the first that matches decides, leaving handle at -1. The two
    // that need onMisuse apply in strict mode only: otherwise an unknown file simply fails in
    // openFile, and a second open handle is allowed.
    if (name == nullptr || access != HOST_ACCESS_READ_BINARY || permission != HOST_PERMISSION_READ)
        zorb::misuse("hostOpen called without a name, or with another access or permission");
    else if (k.settings.onMisuse != nullptr && k.files.find(name) == k.files.end())
        zorb::misuse("hostOpen of a file the kernel does not serve");
    else if (k.settings.onMisuse != nullptr && zorb::InstrumentedKernel::openHandles() > 0)
        zorb::misuse("hostOpen called while the module's handle is open");
    else if (!k.faults.failOpen)
        handle = zorb::openFile(name, false);
    if (handle < 0)
        ++k.counts.failedOpens;
    else
        ++k.counts.opens;
    zorb::logCall(KernelCall{KernelCall::open, handle, access, handle});
    return handle;
}

int32_t hostRead(int32_t handle, void *buffer, int32_t count) {
    auto &k = zorb::state();
    // Counted before any check, so refused reads and reads on host handles also use up an index
    // for failRead, shortRead and the budget.
    const int32_t index = ++k.counts.reads;
    // Going over the budget is only reported. If the handler returns, or there is none, the read
    // is still carried out.
    if (k.settings.readBudget > 0 && index > k.settings.readBudget)
        zorb::misuse("decode work exceeded its bound (more reads than the image can need)");
    int32_t result = -1;
    auto it = k.handles.find(handle);
    bool usable = false;
    if (it == k.handles.end())
        zorb::misuse("hostRead on a handle that is not open");
    else if (count < 0 || (buffer == nullptr && count > 0))
        zorb::misuse("hostRead with a negative count or no buffer");
    else
        usable = true;
    // Only handles from hostOpen count here. A read that failRead is about to fail still counts as
    // one of the four.
    if (usable && !it->second.hostOwned && ++it->second.reads == 4)
        k.counts.blocksAtFirstBitRead = static_cast<int32_t>(k.blocks.size());
    if (usable && index != k.faults.failRead) {
        const zorb::File &file = k.files[it->second.name];
        // A seek may have left the position past the end, which makes this negative, hence the
        // clamp to 0. With size 10, position 8 and count 4, available is 2, so 2 bytes are
        // delivered and the next read returns 0.
        int64_t available = static_cast<int64_t>(file.size) - it->second.position;
        if (available < 0)
            available = 0;
        int64_t take = count < available ? count : available;
        // With shortReadCount 5, a read of 16 delivers 5 and the position moves by 5, so the next
        // read carries on with the sixth byte.
        if (index == k.faults.shortRead && take > k.faults.shortReadCount)
            take = k.faults.shortReadCount;
        if (take > 0)
            std::memcpy(buffer, file.data + it->second.position, static_cast<size_t>(take));
        // Touch the whole destination, so that a buffer shorter than the
        // count asked for is reported here and not somewhere later.
        if (count > 0) {
            // The volatile keeps the compiler from dropping two loads whose values are not used.
            volatile const uint8_t *bytes = static_cast<const uint8_t *>(buffer);
            (void)bytes[0];
            (void)bytes[count - 1];
        }
        it->second.position += take;
        if (it->second.position > it->second.highestOffset)
            it->second.highestOffset = it->second.position;
        result = static_cast<int32_t>(take);
        k.counts.bytesRead += take;
    }
    zorb::logCall(KernelCall{KernelCall::read, handle, count, result});
    return result;
}

int32_t hostSeek(int32_t handle, int32_t offset, int32_t origin) {
    auto &k = zorb::state();
    ++k.counts.seeks;
    int32_t result = -1;
    auto it = k.handles.find(handle);
    if (it == k.handles.end())
        zorb::misuse("hostSeek on a handle that is not open");
    else if (offset != 0 || origin != HOST_SEEK_SET)
        zorb::misuse("hostSeek to somewhere other than the start");
    // A seek reported above for its offset or origin is still carried out if the handler returns.
    // With size 100, HOST_SEEK_END and offset -10, the position becomes 90. An unknown origin or a
    // negative target leaves the position alone and returns -1.
    if (it != k.handles.end()) {
        const int64_t size = static_cast<int64_t>(k.files[it->second.name].size);
        int64_t base = origin == HOST_SEEK_SET ? 0 : origin == HOST_SEEK_CUR ? it->second.position : size;
        if (origin >= HOST_SEEK_SET && origin <= HOST_SEEK_END && base + offset >= 0) {
            it->second.position = base + offset;
            result = static_cast<int32_t>(it->second.position);
        }
    }
    zorb::logCall(KernelCall{KernelCall::seek, handle, offset, result});
    return result;
}

int32_t hostClose(int32_t handle) {
    auto &k = zorb::state();
    ++k.counts.closes;
    auto it = k.handles.find(handle);
    int32_t result = -1;
    // A handle from openForHost is refused and stays open, as only closeForHost may end it.
    if (it == k.handles.end() || it->second.hostOwned) {
        zorb::misuse("hostClose of a handle that the module does not hold");
    } else {
        k.handles.erase(it);
        result = 0;
    }
    zorb::logCall(KernelCall{KernelCall::close, handle, 0, result});
    return result;
}

void *hostAlloc(uint32_t size) {
    auto &k = zorb::state();
    const int32_t index = ++k.counts.allocations;
    if (k.settings.logCalls)
        k.allocationSizes.push_back(size);
    // Without the test for 0, failAllAllocationsFrom alone would fail every allocation, since each
    // index is above 0. With failAllocation 3, the third fails, and with the flag set the fourth
    // and later ones fail too.
    const bool fail = k.faults.failAllocation != 0 &&
                      (index == k.faults.failAllocation ||
                       (k.faults.failAllAllocationsFrom && index > k.faults.failAllocation));
    // Exactly the size asked for, so that the sanitizer build catches any
    // access past a block's end (even of a 0-byte block).
    void *block = nullptr;
    if (!fail) {
        block = std::malloc(size);
        // malloc(0) may return null. Retrying with one byte keeps null as a sign of failure alone.
        if (block == nullptr && size == 0)
            block = std::malloc(1);
    }
    if (block == nullptr) {
        ++k.counts.failedAllocations;
    } else {
        // Contents are not assumed: fill with garbage so that a missing
        // initialisation shows.
        std::memset(block, k.settings.allocationFill, size);
        zorb::poisonEmptyBlock(block, size);
        k.blocks[block] = {index, size};
        k.counts.liveBytes += size;
        if (k.counts.liveBytes > k.counts.peakBytes)
            k.counts.peakBytes = k.counts.liveBytes;
    }
    zorb::logCall(KernelCall{KernelCall::alloc, -1, size, block != nullptr ? 1 : 0});
    return block;
}

void hostFree(void *block) {
    auto &k = zorb::state();
    ++k.counts.frees;
    auto it = k.blocks.find(block);
    // Null is not recorded as a block, so freeing it ends here as well, with or without strict
    // mode.
    if (it == k.blocks.end()) {
        zorb::misuse("hostFree of a block this kernel did not give out (or freed twice)");
        std::abort(); // never answered: the caller holds memory that is not its own
    }
    // Read before the erase, which invalidates the iterator. The log uses this index to pair a
    // free with its allocation.
    const int32_t allocationIndex = it->second.index;
    k.counts.liveBytes -= it->second.size;
    k.blocks.erase(it);
    zorb::releaseBlock(block);
    zorb::logCall(KernelCall{KernelCall::free, -1, allocationIndex, 0});
}

uint32_t hostCreatePalette(const uint8_t *entries, uint32_t paletteParam) {
    auto &k = zorb::state();
    ++k.counts.palettes;
    if (entries == nullptr) {
        zorb::misuse("hostCreatePalette without entries");
        return 0;
    }
    k.lastPalette.assign(entries, entries + 8);
    k.lastPaletteParam = paletteParam;
    // The running count makes each value differ from the last, even for equal palettes, and from
    // the 0 that means failure. The first call after a reset gives 0x5A000001.
    k.lastPaletteValue = 0x5A000000u + static_cast<uint32_t>(k.counts.palettes);
    zorb::logCall(KernelCall{KernelCall::palette, -1, paletteParam, k.lastPaletteValue});
    return k.lastPaletteValue;
}

// Palettes cannot be read back through this service, and the buffer is left untouched.
// lastPaletteEntries gives the bytes of the latest one.
int32_t hostPaletteEntries(uint32_t, uint8_t *) { return 0; }

} // extern "C"
