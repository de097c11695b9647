#include "tiff_memory.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace zorb::tool {

namespace {

TiffMemoryFile &fileOf(thandle_t handle) { return *static_cast<TiffMemoryFile *>(handle); }

tmsize_t readProc(thandle_t handle, void *buffer, tmsize_t size) {
    TiffMemoryFile &file = fileOf(handle);
    if (size < 0 || file.pos >= file.bytes->size())
        return 0;
    const uint64_t count = std::min<uint64_t>(static_cast<uint64_t>(size), file.bytes->size() - file.pos);
    std::memcpy(buffer, file.bytes->data() + file.pos, count);
    file.pos += count;
    return static_cast<tmsize_t>(count);
}

tmsize_t writeProc(thandle_t handle, void *buffer, tmsize_t size) {
    TiffMemoryFile &file = fileOf(handle);
    if (!file.writable || size < 0)
        return -1;
    const uint64_t end = file.pos + static_cast<uint64_t>(size);
    if (end > file.bytes->size())
        file.bytes->resize(end);
    std::memcpy(file.bytes->data() + file.pos, buffer, static_cast<size_t>(size));
    file.pos = end;
    return size;
}

toff_t seekProc(thandle_t handle, toff_t offset, int whence) {
    TiffMemoryFile &file = fileOf(handle);
    const uint64_t base = whence == SEEK_CUR ? file.pos : whence == SEEK_END ? file.bytes->size() : 0;
    const int64_t target = static_cast<int64_t>(base) + static_cast<int64_t>(offset);
    if (target < 0)
        return static_cast<toff_t>(-1);
    file.pos = static_cast<uint64_t>(target);
    return file.pos;
}

int closeProc(thandle_t) { return 0; }

toff_t sizeProc(thandle_t handle) { return fileOf(handle).bytes->size(); }

int mapProc(thandle_t handle, void **base, toff_t *size) {
    TiffMemoryFile &file = fileOf(handle);
    if (file.writable)
        return 0;
    *base = file.bytes->data();
    *size = file.bytes->size();
    return 1;
}

void unmapProc(thandle_t, void *, toff_t) {}

int onError(TIFF *, void *userData, const char *, const char *format, va_list args) {
    auto *file = static_cast<TiffMemoryFile *>(userData);
    if (file->error.empty()) {
        char text[256];
        std::vsnprintf(text, sizeof text, format, args);
        file->error = text;
    }
    return 1;
}

int onWarning(TIFF *, void *, const char *, const char *, va_list) { return 1; }

} // namespace

TiffHandle openTiffMemory(TiffMemoryFile &file, const char *mode) {
    TIFFOpenOptions *options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, onError, &file);
    TIFFOpenOptionsSetWarningHandlerExtR(options, onWarning, &file);
    TIFF *tiff = TIFFClientOpenExt("memory", mode, &file, readProc, writeProc, seekProc, closeProc, sizeProc,
                                   mapProc, unmapProc, options);
    TIFFOpenOptionsFree(options);
    return TiffHandle(tiff);
}

std::string tiffFailure(const TiffMemoryFile &file, const std::string &fallback) {
    return "TIFF: " + (file.error.empty() ? fallback : file.error);
}

} // namespace zorb::tool
