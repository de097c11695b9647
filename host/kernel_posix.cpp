// The host kernel stand-in over POSIX: files, memory and palettes for the
// filter module, for hosts on systems that have no kernel library of their own.
#include "zorbkern.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Files opened by hostOpen are read through a buffer of their own, so that
// a decoder's small reads (a few rows' bytes at a time) cost a copy rather
// than a system call each. A handle's buffer is touched only by whoever
// holds the handle, like its file position; handles at or above the bound,
// and descriptors the kernel did not open, are read directly. The first
// fill reads a page, each later one twice as much up to the buffer's size,
// so that a look at a header reads little and a decode soon reads in large
// pieces.
constexpr int32_t BUFFERED_HANDLES = 1024;
constexpr size_t READ_BUFFER_SIZE = 64 * 1024;
constexpr size_t FIRST_FILL_SIZE = 4 * 1024;

struct ReadBuffer {
    size_t next = 0; // the first byte not yet handed out
    size_t held = 0; // bytes read from the file into bytes
    size_t fillSize = FIRST_FILL_SIZE;
    unsigned char bytes[READ_BUFFER_SIZE];
};

std::atomic<ReadBuffer *> readBuffers[BUFFERED_HANDLES];

ReadBuffer *readBufferOf(int32_t handle) {
    if (handle < 0 || handle >= BUFFERED_HANDLES)
        return nullptr;
    return readBuffers[handle].load(std::memory_order_relaxed);
}

// Gives handle a buffer, or none when it lies above the bound or memory is
// short (its reads then go to the system). A buffer left by a descriptor
// closed behind the kernel's back is dropped.
void attachReadBuffer(int32_t handle) {
    if (handle >= BUFFERED_HANDLES)
        return;
    ReadBuffer *fresh = new (std::nothrow) ReadBuffer;
    delete readBuffers[handle].exchange(fresh, std::memory_order_acq_rel);
}

void detachReadBuffer(int32_t handle) {
    if (handle >= 0 && handle < BUFFERED_HANDLES)
        delete readBuffers[handle].exchange(nullptr, std::memory_order_acq_rel);
}

// Reads from the system into out until at least `least` bytes have come
// or the file ends, so that a short count always means end of file (pipes
// and signals deliver in pieces). Each read asks for up to `most` bytes in
// all but takes what is there, so a pipe is not waited on for more than
// `least`. The count read, or -1 when an error comes before any byte.
int32_t readFromFile(int32_t handle, unsigned char *out, size_t least, size_t most) {
    size_t done = 0;
    while (done < least) {
        ssize_t got = ::read(handle, out + done, most - done);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return done > 0 ? static_cast<int32_t>(done) : -1;
        }
        if (got == 0)
            break;
        done += static_cast<size_t>(got);
    }
    return static_cast<int32_t>(done);
}

} // namespace

extern "C" {

int32_t hostOpen(const char *name, int32_t access, int32_t permission) {
    // Only read-only binary access is offered: nothing is ever created,
    // truncated or opened for writing, whatever the caller passes.
    if (name == nullptr || access != HOST_ACCESS_READ_BINARY ||
        permission != HOST_PERMISSION_READ)
        return -1;
    int fd;
    do {
        fd = ::open(name, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return -1;
    attachReadBuffer(fd);
    return static_cast<int32_t>(fd);
}

int32_t hostRead(int32_t handle, void *buffer, int32_t count) {
    if (count < 0 || (buffer == nullptr && count > 0))
        return -1;
    auto *out = static_cast<unsigned char *>(buffer);
    const size_t wanted = static_cast<size_t>(count);
    ReadBuffer *buffered = readBufferOf(handle);
    if (buffered == nullptr)
        return readFromFile(handle, out, wanted, wanted);
    const size_t done = std::min(wanted, buffered->held - buffered->next);
    if (done > 0)
        std::memcpy(out, buffered->bytes + buffered->next, done);
    buffered->next += done;
    if (done == wanted)
        return count;
    // The buffer is used up: a read as large as the buffer goes straight
    // to the file, a smaller one refills it.
    const size_t rest = wanted - done;
    int32_t got;
    if (rest >= READ_BUFFER_SIZE) {
        got = readFromFile(handle, out + done, rest, rest);
    } else {
        const size_t fill = std::max(rest, buffered->fillSize);
        buffered->fillSize = std::min(2 * buffered->fillSize, READ_BUFFER_SIZE);
        const int32_t filled = readFromFile(handle, buffered->bytes, rest, fill);
        buffered->held = filled > 0 ? static_cast<size_t>(filled) : 0;
        buffered->next = std::min(rest, buffered->held);
        std::memcpy(out + done, buffered->bytes, buffered->next);
        got = filled < 0 ? -1 : static_cast<int32_t>(buffered->next);
    }
    if (got < 0)
        return done > 0 ? static_cast<int32_t>(done) : -1;
    return static_cast<int32_t>(done) + got;
}

int32_t hostSeek(int32_t handle, int32_t offset, int32_t origin) {
    int whence;
    switch (origin) {
    case HOST_SEEK_SET: whence = SEEK_SET; break;
    case HOST_SEEK_CUR: whence = SEEK_CUR; break;
    case HOST_SEEK_END: whence = SEEK_END; break;
    default: return -1;
    }
    // The system's position lies past the bytes still buffered; a move from
    // the current position starts from the caller's.
    ReadBuffer *buffered = readBufferOf(handle);
    off_t move = offset;
    if (buffered != nullptr && whence == SEEK_CUR)
        move -= static_cast<off_t>(buffered->held - buffered->next);
    off_t pos = ::lseek(handle, move, whence);
    if (pos < 0)
        return -1; // the position, and so the buffer, stay as they were
    if (buffered != nullptr)
        buffered->next = buffered->held = 0;
    if (pos > INT32_MAX)
        return -1;
    return static_cast<int32_t>(pos);
}

int32_t hostClose(int32_t handle) {
    detachReadBuffer(handle);
    return ::close(handle) == 0 ? 0 : -1;
}

void *hostAlloc(uint32_t size) { return std::malloc(size == 0 ? 1 : size); }

void hostFree(void *block) { std::free(block); }

} // extern "C"

namespace {

struct PaletteEntry {
    std::array<uint8_t, 8> entries;
    uint32_t param;
};

// Palettes live for the life of the process. Equal palettes share one
// value, so a process that decodes many files keeps only a handful.
struct PaletteTable {
    std::mutex lock;
    std::vector<PaletteEntry> palettes;
};

PaletteTable &paletteTable() {
    static PaletteTable table;
    return table;
}

} // namespace

extern "C" {

uint32_t hostCreatePalette(const uint8_t *entries, uint32_t paletteParam) {
    if (entries == nullptr)
        return 0;
    PaletteEntry wanted{};
    std::memcpy(wanted.entries.data(), entries, wanted.entries.size());
    wanted.param = paletteParam;
    PaletteTable &table = paletteTable();
    std::lock_guard<std::mutex> guard(table.lock);
    for (size_t i = 0; i < table.palettes.size(); ++i) {
        const PaletteEntry &known = table.palettes[i];
        if (known.entries == wanted.entries && known.param == wanted.param)
            return static_cast<uint32_t>(i + 1);
    }
    table.palettes.push_back(wanted);
    return static_cast<uint32_t>(table.palettes.size());
}

int32_t hostPaletteEntries(uint32_t palette, uint8_t *entries) {
    if (entries == nullptr || palette == 0)
        return 0;
    PaletteTable &table = paletteTable();
    std::lock_guard<std::mutex> guard(table.lock);
    if (palette > table.palettes.size())
        return 0;
    std::memcpy(entries, table.palettes[palette - 1].entries.data(), 8);
    return 1;
}

} // extern "C"
