// Decoding a file through the filter module exactly as a host does: open
// it with the kernel, ask fltInfo, set up a BitmapDesc from the ImageInfo,
// call fltLoad and collect the rows that the callback receives.
#ifndef ZORB_TOOLS_MODULE_DECODE_H
#define ZORB_TOOLS_MODULE_DECODE_H

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bilevel_image.h"
#include "filter_module.h"
#include "zorbflt.h"

namespace zorb::tool {

struct BitmapOverrides {
    std::optional<uint32_t> width;
    std::optional<int32_t> height;
    std::optional<uint32_t> bytesPerLine;
};

struct DeliveredRow {
    int32_t index;
    uint32_t flags;
    std::vector<uint8_t> bytes; // the first bytesPerLine bytes of the row
};

enum class ProbeStatus { recognised, notZorb, openFailed };

struct ModuleDecode {
    ProbeStatus probe = ProbeStatus::notZorb;
    std::string openError;  // the system's reason when the file cannot be opened
    ImageInfo info{};
    BitmapDesc bitmap{};
    int32_t result = RESULT_INVALID_DATA;
    std::vector<DeliveredRow> rows;
};

// Row bytes as a host lays them out: padded to a multiple of 4 bytes.
uint32_t paddedRowBytes(uint32_t width);

// Asks fltInfo about the file through a handle of the host's own.
ProbeStatus probeFile(const FilterModule &module, const std::string &path, ImageInfo &info,
                      std::string &openError);

// Probes the file and, when it is recognised, decodes it. onRow, when set,
// sees each row as it arrives (for progress).
ModuleDecode decodeWithModule(const FilterModule &module, const std::string &path,
                              const BitmapOverrides &overrides = {},
                              const std::function<void(int32_t)> &onRow = {});

// The decoded rows as an image with 1 = black, following the palette.
BilevelImage decodedImage(const ModuleDecode &decode);

// One line naming a failed result, for example "invalid data after 12 rows".
std::string describeResult(const ModuleDecode &decode);

} // namespace zorb::tool

#endif
