// The ZORB side of the benchmark: the filter module loaded as a host loads
// it (dlopen, fltLoad by name), decoding a file whose rows a callback
// copies into a page buffer.
#ifndef ZORB_BENCH_ZORB_MODULE_CODEC_H
#define ZORB_BENCH_ZORB_MODULE_CODEC_H

#include <cstdint>
#include <string>

#include "filter_module.h"
#include "zorbflt.h"

namespace zorb::bench {

// What a host learns from fltInfo, kept so that each timed decode is the
// fltLoad call alone.
struct ZorbFile {
    std::string path;
    ImageInfo info{};
    uint32_t bytesPerLine = 0; // the host's row bytes: padded to 4
};

// Asks fltInfo about path; false when the module does not recognise it.
bool probeZorbFile(const tool::FilterModule &module, const std::string &path, ZorbFile &file,
                   std::string &error);

// One fltLoad of the file. The callback copies every row's first
// ceil(width / 8) bytes to pixels + rowIndex * that. Returns the fltLoad
// result; palette, when not null, receives the BitmapDesc palette value.
// Safe to call from several threads at once.
int32_t decodeZorbFile(const tool::FilterModule &module, const ZorbFile &file, uint8_t *pixels,
                       uint32_t *palette = nullptr);

// True when the palette makes 0-bits black, so that rows must be inverted
// for an image where 1 is black.
bool zeroBitsAreBlack(uint32_t palette);

} // namespace zorb::bench

#endif
