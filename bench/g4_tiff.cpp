/*
 * Encodes a page as a G4 TIFF in memory, decodes such a TIFF and reads its strip size, all through
 * libtiff with callbacks over a MemoryTiff. That object is either a writer, with bytes pointing to
 * the caller's vector, or a reader, with data and size set; the callbacks tell the two apart by
 * which pointer is null. Each of the three entry points silences libtiff, opens a handle of its
 * own and closes it before returning.
 */
#include "g4_tiff.h"

#include <tiffio.h>

#include <cstdarg>
#include <cstring>

#include "g4_fields.h"

namespace zorb::bench {

namespace {

// A TIFF file in memory; writes grow the vector, reads and the map view
// serve its bytes.
struct MemoryTiff {
    std::vector<uint8_t> *bytes = nullptr; // writing
    const uint8_t *data = nullptr;         // reading
    uint64_t size = 0;
    uint64_t position = 0;
};

MemoryTiff &memoryOf(thandle_t handle) { return *static_cast<MemoryTiff *>(handle); }

tmsize_t readMemory(thandle_t handle, void *buffer, tmsize_t count) {
    MemoryTiff &file = memoryOf(handle);
    // While writing, the vector can grow and move its storage, so its current address and size are
    // asked for on each call.
    const uint8_t *data = file.bytes != nullptr ? file.bytes->data() : file.data;
    const uint64_t size = file.bytes != nullptr ? file.bytes->size() : file.size;
    if (file.position >= size)
        return 0;
    const uint64_t n = std::min<uint64_t>(static_cast<uint64_t>(count), size - file.position);
    std::memcpy(buffer, data + file.position, n);
    file.position += n;
    return static_cast<tmsize_t>(n);
}

tmsize_t writeMemory(thandle_t handle, void *buffer, tmsize_t count) {
    MemoryTiff &file = memoryOf(handle);
    if (file.bytes == nullptr)
        return -1;
    const uint64_t end = file.position + static_cast<uint64_t>(count);
    if (end > file.bytes->size())
        file.bytes->resize(end);
    std::memcpy(file.bytes->data() + file.position, buffer, static_cast<size_t>(count));
    file.position = end;
    return count;
}

toff_t seekMemory(thandle_t handle, toff_t offset, int whence) {
    MemoryTiff &file = memoryOf(handle);
    const uint64_t size = file.bytes != nullptr ? file.bytes->size() : file.size;
    uint64_t base = 0;
    if (whence == SEEK_CUR)
        base = file.position;
    else if (whence == SEEK_END)
        base = size;
    // Unsigned addition wraps, so a negative offset works: position 20 moved by -8 with SEEK_CUR
    // gives 12.
    file.position = base + offset;
    return file.position;
}

int closeMemory(thandle_t) { return 0; }

toff_t sizeOfMemory(thandle_t handle) {
    MemoryTiff &file = memoryOf(handle);
    return file.bytes != nullptr ? file.bytes->size() : file.size;
}

// Reading maps the whole buffer, so that libtiff decodes straight from it.
int mapMemory(thandle_t handle, void **base, toff_t *size) {
    // data is null while writing, and the 0 then tells libtiff to do without a mapping.
    MemoryTiff &file = memoryOf(handle);
    if (file.data == nullptr)
        return 0;
    *base = const_cast<uint8_t *>(file.data);
    *size = file.size;
    return 1;
}

void unmapMemory(thandle_t, void *, toff_t) {}

void ignoreMessage(const char *, const char *, va_list) {}

// libtiff's warnings and errors go to stderr by default; the benchmark
// checks results itself.
void silenceLibtiff() {
    // The handlers are global to libtiff. A static local is initialised just once, even when
    // several threads arrive together, so later calls leave them alone.
    static const bool silenced = [] {
        TIFFSetWarningHandler(ignoreMessage);
        TIFFSetErrorHandler(ignoreMessage);
        return true;
    }();
    (void)silenced;
}

TIFF *openForReading(MemoryTiff &file) {
    return TIFFClientOpen("page.tif", "r", &file, readMemory, writeMemory, seekMemory,
                          closeMemory, sizeOfMemory, mapMemory, unmapMemory);
}

} // namespace

bool encodeG4Tiff(const tool::BilevelImage &page, std::vector<uint8_t> &out, std::string &error) {
    silenceLibtiff();
    out.clear();
    MemoryTiff file;
    file.bytes = &out;
    TIFF *tiff = TIFFClientOpen("page.tif", "w", &file, readMemory, writeMemory, seekMemory,
                                closeMemory, sizeOfMemory, mapMemory, unmapMemory);
    if (tiff == nullptr) {
        error = "libtiff cannot open a memory file for writing";
        return false;
    }
    zorb::tool::setG4PageFields(tiff, page.width, page.height);
    const tmsize_t bytes = static_cast<tmsize_t>(page.bits.size());
    // libtiff returns the number of bytes it took, or -1, and the whole page goes into strip 0.
    // The outcome is kept in a variable because the handle has to be closed in either case.
    const bool written =
        TIFFWriteEncodedStrip(tiff, 0, const_cast<uint8_t *>(page.bits.data()), bytes) == bytes;
    // The directory is written only here, so out is not a complete TIFF before the close.
    TIFFClose(tiff);
    if (!written) {
        error = "libtiff could not write the G4 strip";
        return false;
    }
    return true;
}

bool decodeG4Tiff(const std::vector<uint8_t> &bytes, uint8_t *pixels, size_t pixelBytes) {
    silenceLibtiff();
    MemoryTiff file;
    file.data = bytes.data();
    file.size = bytes.size();
    TIFF *tiff = openForReading(file);
    if (tiff == nullptr)
        return false;
    // pixelBytes must be the exact size of the decoded strip, since a shorter result counts as
    // failure.
    const tmsize_t got = TIFFReadEncodedStrip(tiff, 0, pixels, static_cast<tmsize_t>(pixelBytes));
    TIFFClose(tiff);
    return got == static_cast<tmsize_t>(pixelBytes);
}

uint64_t g4StripBytes(const std::vector<uint8_t> &bytes) {
    silenceLibtiff();
    MemoryTiff file;
    file.data = bytes.data();
    file.size = bytes.size();
    TIFF *tiff = openForReading(file);
    if (tiff == nullptr)
        return 0;
    // counts will point into the handle's own memory, so the value is copied to strip before
    // TIFFClose.
    uint64_t *counts = nullptr;
    uint64_t strip = 0;
    if (TIFFGetField(tiff, TIFFTAG_STRIPBYTECOUNTS, &counts) && counts != nullptr)
        strip = counts[0];
    TIFFClose(tiff);
    return strip;
}

} // namespace zorb::bench
