// The host kernel stand-in over POSIX: files, memory and palettes for the
// filter module, for hosts on systems that have no kernel library of their own.
#include "zorbkern.h"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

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
    return fd < 0 ? -1 : static_cast<int32_t>(fd);
}

int32_t hostRead(int32_t handle, void *buffer, int32_t count) {
    if (count < 0 || (buffer == nullptr && count > 0))
        return -1;
    // Loop until the count is met or the file ends, so that a short count
    // always means end of file (pipes and signals deliver in pieces).
    auto *out = static_cast<char *>(buffer);
    int32_t done = 0;
    while (done < count) {
        ssize_t got = ::read(handle, out + done, static_cast<size_t>(count - done));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return done > 0 ? done : -1;
        }
        if (got == 0)
            break;
        done += static_cast<int32_t>(got);
    }
    return done;
}

int32_t hostSeek(int32_t handle, int32_t offset, int32_t origin) {
    int whence;
    switch (origin) {
    case HOST_SEEK_SET: whence = SEEK_SET; break;
    case HOST_SEEK_CUR: whence = SEEK_CUR; break;
    case HOST_SEEK_END: whence = SEEK_END; break;
    default: return -1;
    }
    off_t pos = ::lseek(handle, offset, whence);
    if (pos < 0 || pos > INT32_MAX)
        return -1;
    return static_cast<int32_t>(pos);
}

int32_t hostClose(int32_t handle) { return ::close(handle) == 0 ? 0 : -1; }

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
