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
    int32_t rowsDelivered = 0;      // calls of the row callback
    std::vector<DeliveredRow> rows; // filled by decodeWithModule only
};

// A row as the module hands it over, valid during the call only: bytes
// holds bitmap->bytesPerLine bytes.
struct RowView {
    int32_t index;
    uint32_t flags;
    const uint8_t *bytes;
    const BitmapDesc *bitmap; // with the palette that the module set up
};
using RowHandler = std::function<void(const RowView &row)>;

// Row bytes as a host lays them out: padded to a multiple of 4 bytes.
uint32_t paddedRowBytes(uint32_t width);

// Asks fltInfo about the file through a handle of the host's own.
ProbeStatus probeFile(const FilterModule &module, const std::string &path, ImageInfo &info,
                      std::string &openError);

// Probes the file and, when it is recognised, sets up decode.bitmap as a
// host does (from the ImageInfo and the overrides), without decoding.
ModuleDecode prepareDecode(const FilterModule &module, const std::string &path,
                           const BitmapOverrides &overrides = {});

// Decodes a prepared file (probe recognised) with fltLoad, handing every
// row to handler as it arrives; sets result, rowsDelivered and the palette.
// An exception from handler must not unwind through the module: the rows
// after it are not handed over, and it is rethrown once fltLoad returns.
void loadRows(const FilterModule &module, const std::string &path, ModuleDecode &decode,
              const RowHandler &handler);

// Probes the file and, when it is recognised, decodes it, keeping every
// row (for tests and small files). onRow, when set, sees each row as it
// arrives (for progress).
ModuleDecode decodeWithModule(const FilterModule &module, const std::string &path,
                              const BitmapOverrides &overrides = {},
                              const std::function<void(int32_t)> &onRow = {});

// Whether a 0-bit of the module's rows shows black (palette entry 0 black).
bool zeroBitsAreBlack(const BitmapDesc &bitmap);

// Turns a row of the module (bytesPerLine bytes) into a row of width
// pixels with 1 = black and the bits past the width 0; pixels past the
// module's row read as its 0-bits.
void toBlackIsOne(const uint8_t *moduleRow, uint32_t bytesPerLine, bool zeroIsBlack, uint32_t width, uint8_t *out);

// The decoded rows as an image with 1 = black, following the palette.
BilevelImage decodedImage(const ModuleDecode &decode);

// One line naming a failed result, for example "invalid data after 12 rows".
std::string describeResult(const ModuleDecode &decode);

} // namespace zorb::tool

#endif
