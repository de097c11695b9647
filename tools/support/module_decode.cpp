/*
 * Runs a file through the filter module in two steps: prepareDecode probes it and fills in the
 * bitmap, then loadRows starts the load and takes the rows through handRow. Rows reach their own
 * decode by a 32-bit key in a shared table, so overlapping decodes stay apart. decodeWithModule
 * joins both steps and keeps a copy of each row, from which decodedImage later builds a picture
 * with 1 as black. loadRows must not run before a probe has recognised the file, since the bitmap
 * is set up only then.
 */
#include "module_decode.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <mutex>
#include <unordered_map>

#include "zorbkern.h"

namespace zorb::tool {

namespace {

struct Collector {
    ModuleDecode *decode;
    const RowHandler *handler;
    std::exception_ptr failure; // what the handler threw; later rows are dropped
};

// The callback's user value is 32 bits wide, too narrow for a pointer, so
// it names an entry of this table of decodes in progress.
class CollectorTable {
public:
    // The table does not own the collector; loadRows passes a local one, so its key must be
    // removed before it returns.
    uint32_t add(Collector *collector) {
        std::lock_guard<std::mutex> guard(lock_);
        uint32_t key = ++lastKey_;
        entries_[key] = collector;
        return key;
    }
    void remove(uint32_t key) {
        std::lock_guard<std::mutex> guard(lock_);
        entries_.erase(key);
    }
    Collector *find(uint32_t key) {
        // The lock covers the lookup only, so a slow handler does not hold up other decodes.
        std::lock_guard<std::mutex> guard(lock_);
        auto it = entries_.find(key);
        return it == entries_.end() ? nullptr : it->second;
    }

private:
    std::mutex lock_;
    uint32_t lastKey_ = 0;
    std::unordered_map<uint32_t, Collector *> entries_;
};

CollectorTable &collectors() {
    static CollectorTable table;
    return table;
}

// Called from inside the module, which is built without exceptions: none
// may leave this function.
int32_t handRow(ImageInfo *, BitmapDesc *bitmap, uint8_t *row, uint32_t flags, int32_t rowIndex, int32_t,
                uint32_t userData) noexcept {
    Collector *collector = collectors().find(userData);
    if (collector == nullptr || collector->failure)
        return 0;
    ++collector->decode->rowsDelivered;
    try {
        (*collector->handler)(RowView{rowIndex, flags, row, bitmap});
    } catch (...) {
        // The row that threw still returns 1; from then on rows return 0 and are not counted.
        collector->failure = std::current_exception();
    }
    return 1;
}

} // namespace

uint32_t paddedRowBytes(uint32_t width) {
    // Width 33 gives 64 / 32 = 2 words, 8 bytes. The sum is 64 bits wide so that widths near the
    // top of the range do not wrap.
    return static_cast<uint32_t>(((static_cast<uint64_t>(width) + 31) / 32) * 4);
}

ProbeStatus probeFile(const FilterModule &module, const std::string &path, ImageInfo &info,
                      std::string &openError) {
    // Cleared so that an errno left by an earlier call is not reported when hostOpen fails without
    // setting one.
    errno = 0;
    const int32_t handle = hostOpen(path.c_str(), HOST_ACCESS_READ_BINARY, HOST_PERMISSION_READ);
    if (handle < 0) {
        openError = errno != 0 ? std::strerror(errno) : "cannot open";
        return ProbeStatus::openFailed;
    }
    InfoQuery query{};
    query.fileHandle = handle;
    query.imageInfo = &info;
    const int32_t recognised = module.info(query);
    // The probe's handle is done with here: loadRows passes the path, not a handle.
    hostClose(handle);
    return recognised == 1 ? ProbeStatus::recognised : ProbeStatus::notZorb;
}

ModuleDecode prepareDecode(const FilterModule &module, const std::string &path, const BitmapOverrides &overrides) {
    ModuleDecode decode;
    decode.probe = probeFile(module, path, decode.info, decode.openError);
    if (decode.probe != ProbeStatus::recognised)
        return decode;
    BitmapDesc &bitmap = decode.bitmap;
    bitmap.width = overrides.width.value_or(static_cast<uint32_t>(decode.info.width));
    bitmap.height = overrides.height.value_or(decode.info.height);
    // Follows the width in use: an overriding width of 100 gives 16 bytes per line unless that is
    // overridden too.
    bitmap.bytesPerLine = overrides.bytesPerLine.value_or(paddedRowBytes(bitmap.width));
    return decode;
}

void loadRows(const FilterModule &module, const std::string &path, ModuleDecode &decode, const RowHandler &handler) {
    Collector collector{&decode, &handler, nullptr};
    const uint32_t key = collectors().add(&collector);
    LoadRequest request{};
    request.fileName = path.c_str();
    request.bitmap = &decode.bitmap;
    request.rowCallback = handRow;
    request.userData = key;
    request.imageInfo = &decode.info;
    decode.rowsDelivered = 0;
    decode.result = module.load(request);
    // Removed before the rethrow, or the table would keep a pointer to a collector that is gone.
    collectors().remove(key);
    if (collector.failure)
        std::rethrow_exception(collector.failure);
}

ModuleDecode decodeWithModule(const FilterModule &module, const std::string &path,
                              const BitmapOverrides &overrides,
                              const std::function<void(int32_t)> &onRow) {
    ModuleDecode decode = prepareDecode(module, path, overrides);
    if (decode.probe != ProbeStatus::recognised)
        return decode;
    loadRows(module, path, decode, [&](const RowView &row) {
        decode.rows.push_back(
            DeliveredRow{row.index, row.flags, std::vector<uint8_t>(row.bytes, row.bytes + row.bitmap->bytesPerLine)});
        if (onRow)
            onRow(row.index);
    });
    return decode;
}

bool zeroBitsAreBlack(const BitmapDesc &bitmap) {
    // Entry 0 starts out white, so a palette call that fills in nothing counts as not black.
    uint8_t entries[8] = {0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0};
    hostPaletteEntries(bitmap.palette, entries);
    return entries[0] == 0 && entries[1] == 0 && entries[2] == 0;
}

void toBlackIsOne(const uint8_t *moduleRow, uint32_t bytesPerLine, bool zeroIsBlack, uint32_t width, uint8_t *out) {
    const size_t rowBytes = (static_cast<size_t>(width) + 7) / 8;
    // With width 20 and bytesPerLine 2, rowBytes is 3: two bytes are copied and the third is
    // filled.
    const size_t copyBytes = std::min<size_t>(rowBytes, bytesPerLine);
    for (size_t i = 0; i < copyBytes; ++i)
        out[i] = zeroIsBlack ? static_cast<uint8_t>(~moduleRow[i]) : moduleRow[i];
    // Pixels past the module's row read as its 0-bits.
    std::fill(out + copyBytes, out + rowBytes, zeroIsBlack ? uint8_t{0xFF} : uint8_t{0});
    // Inverting or filling may have set bits past the width. For width 10 the mask is 0xC0, which
    // keeps two pixels of the last byte.
    if (width % 8 != 0)
        out[rowBytes - 1] &= static_cast<uint8_t>(0xFF00 >> (width % 8));
}

BilevelImage decodedImage(const ModuleDecode &decode) {
    const uint32_t height = decode.bitmap.height > 0 ? static_cast<uint32_t>(decode.bitmap.height) : 0;
    BilevelImage image = BilevelImage::blank(decode.bitmap.width, height);
    // A 0-bit shows palette entry 0; when that entry is black, 0-bits are the
    // black pixels and the rows are inverted for an image where 1 is black.
    const bool zeroIsBlack = zeroBitsAreBlack(decode.bitmap);
    for (const DeliveredRow &row : decode.rows) {
        // The index comes from the module, so it is checked before it selects a row to write. An
        // index delivered twice keeps the later row.
        if (row.index < 0 || static_cast<uint32_t>(row.index) >= height)
            continue;
        toBlackIsOne(row.bytes.data(), decode.bitmap.bytesPerLine, zeroIsBlack, image.width,
                     image.row(static_cast<uint32_t>(row.index)));
    }
    return image;
}

std::string describeResult(const ModuleDecode &decode) {
    switch (decode.result) {
    case RESULT_OK: return "decoded";
    case RESULT_INVALID_DATA: {
        // Counts the rows that came through: "after row N" would name a row
        // that was never delivered.
        const size_t rows = static_cast<size_t>(decode.rowsDelivered);
        return "invalid data after " + std::to_string(rows) + (rows == 1 ? " row" : " rows");
    }
    case RESULT_NO_MEMORY: return "out of memory";
    case RESULT_READ_FAILED: return "cannot read the file header";
    case RESULT_OPEN_FAILED: return "cannot open the file";
    default: return "decode failed with result " + std::to_string(decode.result);
    }
}

} // namespace zorb::tool
