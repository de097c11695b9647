// libtiff over a byte vector: TIFFs written whole in memory (so an output
// file is written all at once, never in part) and read from memory.
#ifndef ZORB_TOOLS_TIFF_MEMORY_H
#define ZORB_TOOLS_TIFF_MEMORY_H

#include <tiffio.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zorb::tool {

// One TIFF in memory and libtiff's first error about it. Each open file
// has its own, so threads never share an error record.
struct TiffMemoryFile {
    std::vector<uint8_t> *bytes = nullptr;
    uint64_t pos = 0;
    bool writable = false;
    std::string error;
};

struct TiffCloser {
    void operator()(TIFF *tiff) const { TIFFClose(tiff); }
};
using TiffHandle = std::unique_ptr<TIFF, TiffCloser>;

// Opens file with libtiff ("r" or "w"); warnings are dropped. The file
// record must outlive the handle.
TiffHandle openTiffMemory(TiffMemoryFile &file, const char *mode);

// "TIFF: " and libtiff's error about file, or fallback when it gave none.
std::string tiffFailure(const TiffMemoryFile &file, const std::string &fallback);

} // namespace zorb::tool

#endif
