// One file of zorb decode: through the module, into an image file.
#ifndef ZORB_TOOLS_DECODE_JOB_H
#define ZORB_TOOLS_DECODE_JOB_H

#include <string>

#include "batch.h"
#include "filter_module.h"
#include "image_io.h"
#include "module_decode.h"
#include "progress.h"
#include "resolution.h"

namespace zorb::tool {

// The reason a decode produced no image, or "" when it succeeded.
std::string decodeFailure(const ModuleDecode &decode);

// Decodes source (a path the module opens) and writes the image to output
// ("-" for stdout) in format, all or nothing. rows, when given, follows the
// rows as the module delivers them; resolution, when given, goes into PNG
// and TIFF outputs. A failure names input (the name shown for source) or
// output.
ConversionResult decodeToImageFile(const FilterModule &module, const std::string &input, const std::string &source,
                                   const std::string &output, ImageFormat format, const BitmapOverrides &overrides,
                                   ProgressBar *rows, std::optional<Resolution> resolution = std::nullopt);

} // namespace zorb::tool

#endif
