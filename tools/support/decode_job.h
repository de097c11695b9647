// One file of zorb decode: through the module, into an image file, row by
// row as the module delivers them, so that a decode holds a few rows
// whatever the image's height.
#ifndef ZORB_TOOLS_DECODE_JOB_H
#define ZORB_TOOLS_DECODE_JOB_H

#include <cstdint>
#include <optional>
#include <string>

#include "batch.h"
#include "filter_module.h"
#include "image_io.h"
#include "module_decode.h"
#include "pixel_limit.h"
#include "progress.h"
#include "resolution.h"
#include "row_sink.h"

namespace zorb::tool {

struct DecodeOptions {
    BitmapOverrides overrides;
    uint64_t maxPixels = DEFAULT_MAX_PIXELS; // larger images are refused
    std::optional<Resolution> resolution;    // --dpi, for the outputs
};

// Success when the decode produced an image, else the reason it did not.
Status decodeStatus(const ModuleDecode &decode);

// Probes source (a path the module opens) and checks the image it would
// give against the pixel limit, before anything is allocated for it; on
// success decode is ready for decodeIntoSink. A failure names input (the
// name shown for source).
Status prepareImageDecode(const FilterModule &module, const std::string &input, const std::string &source,
                          const DecodeOptions &options, ModuleDecode &decode);

// Decodes a prepared file as one image of sink (when not null): begins it,
// hands over each row as the module delivers it (1 = black) and fills rows
// that never came with white; the caller finishes the sink. observe, when
// set, sees each row exactly as the module hands it over (the row trace);
// rows, when given, follows them. A failure names input, also when the
// sink failed: an output that failed is for the caller to name. decode
// keeps the module's result and the rows delivered either way.
Status decodeIntoSink(const FilterModule &module, const std::string &input, const std::string &source,
                      ModuleDecode &decode, RowSink *sink, const RowHandler &observe, ProgressBar *rows);

// Decodes source and writes the image to output ("-" for stdout) in
// format: a regular file all or nothing, a stream in place (output_file.h).
// A failure names input or output.
Status decodeToImageFile(const FilterModule &module, const std::string &input, const std::string &source,
                         const std::string &output, ImageFormat format, const DecodeOptions &options,
                         ProgressBar *rows);

} // namespace zorb::tool

#endif
