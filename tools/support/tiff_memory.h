// libtiff over memory: a TIFF read from bytes in memory (which libtiff
// maps and never writes) or written into a growing byte vector. The one
// client of libtiff's I/O hooks for both the reader and the G4 coder.
#ifndef ZORB_TOOLS_TIFF_MEMORY_H
#define ZORB_TOOLS_TIFF_MEMORY_H

#include <tiffio.h>

#include <cstdarg>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zorb::tool {

// The bytes libtiff reads or writes, and where it is in them. Reading:
// data and size; writing: bytes, which grows as libtiff writes.
struct TiffMemory {
    const uint8_t *data = nullptr;
    uint64_t size = 0;
    std::vector<uint8_t> *bytes = nullptr;
    uint64_t pos = 0;

    static TiffMemory reading(const uint8_t *data, uint64_t size) { return {data, size, nullptr, 0}; }
    static TiffMemory writing(std::vector<uint8_t> &bytes) { return {nullptr, 0, &bytes, 0}; }
};

struct TiffCloser {
    void operator()(TIFF *tiff) const { TIFFClose(tiff); }
};
using TiffHandle = std::unique_ptr<TIFF, TiffCloser>;

// How libtiff's messages about one open file reach its caller: each open
// file has its own handlers' data, so threads never share it.
struct TiffHandlers {
    TIFFErrorHandlerExtR onError = nullptr;
    TIFFErrorHandlerExtR onWarning = nullptr;
    void *data = nullptr;
    // No single allocation of libtiff's is larger (0: libtiff's default).
    tmsize_t maxSingleAllocation = 0;
};

// Opens memory with libtiff, mode "r" or "w". memory (and the handlers'
// data) must outlive the handle.
TiffHandle openTiffMemory(TiffMemory &memory, const char *mode, const TiffHandlers &handlers);

// The simplest handlers: the first error kept as text, warnings dropped.
struct TiffFirstError {
    std::string text;
    TiffHandlers handlers(); // onError keeps text; onWarning drops
    // "TIFF: " and the error, or fallback when libtiff gave none.
    std::string reason(const std::string &fallback) const;
};

// Formats one of libtiff's messages (for handlers of its own).
std::string tiffMessage(const char *format, va_list args);

} // namespace zorb::tool

#endif
