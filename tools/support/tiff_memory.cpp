/*
 * Lets libtiff treat memory as a file: openTiffMemory gives it the callbacks here and a pointer to
 * the caller's TiffMemory, through which each callback finds the bytes and the position. A
 * non-null bytes vector selects writing; otherwise data and size are read. Errors take a separate
 * path, through the handlers into a TiffFirstError, which keeps the first message until reason is
 * asked for it.
 */
#include "tiff_memory.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>

namespace zorb::tool {

namespace {

TiffMemory &memoryOf(thandle_t handle) { return *static_cast<TiffMemory *>(handle); }

const uint8_t *bytesOf(const TiffMemory &memory) {
    return memory.bytes != nullptr ? memory.bytes->data() : memory.data;
}
uint64_t sizeOf(const TiffMemory &memory) { return memory.bytes != nullptr ? memory.bytes->size() : memory.size; }

tmsize_t readProc(thandle_t handle, void *buffer, tmsize_t size) {
    TiffMemory &memory = memoryOf(handle);
    const uint64_t total = sizeOf(memory);
    // At or past the end the answer is 0 bytes, which also keeps the subtraction below from
    // wrapping. With 10 bytes and pos 8, a request for 4 gets 2.
    if (size < 0 || memory.pos >= total)
        return 0;
    const uint64_t count = std::min<uint64_t>(static_cast<uint64_t>(size), total - memory.pos);
    std::memcpy(buffer, bytesOf(memory) + memory.pos, count);
    memory.pos += count;
    return static_cast<tmsize_t>(count);
}

tmsize_t writeProc(thandle_t handle, void *buffer, tmsize_t size) {
    TiffMemory &memory = memoryOf(handle);
    if (memory.bytes == nullptr || size < 0)
        return -1;
    const uint64_t end = memory.pos + static_cast<uint64_t>(size);
    // Nothing may unwind through libtiff: running out of memory is a failed write.
    try {
        // The vector grows but never shrinks: after a seek back, a write replaces bytes in place
        // and keeps what follows. After a seek past the end, resize fills the gap with zeros.
        if (end > memory.bytes->size())
            memory.bytes->resize(end);
    } catch (const std::exception &) {
        return -1;
    }
    std::memcpy(memory.bytes->data() + memory.pos, buffer, static_cast<size_t>(size));
    memory.pos = end;
    return size;
}

toff_t seekProc(thandle_t handle, toff_t offset, int whence) {
    TiffMemory &memory = memoryOf(handle);
    const uint64_t base = whence == SEEK_CUR ? memory.pos : whence == SEEK_END ? sizeOf(memory) : 0;
    // Signed, so that a negative offset carried in the unsigned toff_t moves back.
    const int64_t target = static_cast<int64_t>(base) + static_cast<int64_t>(offset);
    if (target < 0)
        return static_cast<toff_t>(-1);
    memory.pos = static_cast<uint64_t>(target);
    return memory.pos;
}

int closeProc(thandle_t) { return 0; }

toff_t sizeProc(thandle_t handle) { return sizeOf(memoryOf(handle)); }

// Bytes being read are mapped: libtiff reads straight from them (its
// unmapped path misreads small uncompressed tiles). Bytes being written
// move as they grow, so they are not.
int mapProc(thandle_t handle, void **base, toff_t *size) {
    TiffMemory &memory = memoryOf(handle);
    if (memory.bytes != nullptr || memory.data == nullptr)
        return 0;
    *base = const_cast<uint8_t *>(memory.data); // mapped read-only: never written
    *size = memory.size;
    return 1;
}

void unmapProc(thandle_t, void *, toff_t) {}

int keepFirst(TIFF *, void *userData, const char *, const char *format, va_list args) {
    auto *first = static_cast<TiffFirstError *>(userData);
    if (first->text.empty())
        first->text = tiffMessage(format, args);
    // 1 tells libtiff that the message is dealt with, so its global handler is not called.
    return 1;
}

int dropWarning(TIFF *, void *, const char *, const char *, va_list) { return 1; }

} // namespace

std::string tiffMessage(const char *format, va_list args) {
    char text[256];
    std::vsnprintf(text, sizeof text, format, args);
    return text;
}

TiffHandle openTiffMemory(TiffMemory &memory, const char *mode, const TiffHandlers &handlers) {
    TIFFOpenOptions *options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, handlers.onError, handlers.data);
    TIFFOpenOptionsSetWarningHandlerExtR(options, handlers.onWarning, handlers.data);
    if (handlers.maxSingleAllocation > 0)
        TIFFOpenOptionsSetMaxSingleMemAlloc(options, handlers.maxSingleAllocation);
    TIFF *tiff = TIFFClientOpenExt("memory", mode, &memory, readProc, writeProc, seekProc, closeProc, sizeProc,
                                   mapProc, unmapProc, options);
    // The opened file no longer needs the options, so they are freed whether or not opening
    // worked; a null tiff becomes an empty handle.
    TIFFOpenOptionsFree(options);
    return TiffHandle(tiff);
}

// The handlers carry a pointer to this object, so it must stay where it is while the file is open.
TiffHandlers TiffFirstError::handlers() { return {keepFirst, dropWarning, this, 0}; }

std::string TiffFirstError::reason(const std::string &fallback) const {
    return "TIFF: " + (text.empty() ? fallback : text);
}

} // namespace zorb::tool
