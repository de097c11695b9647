/*
 * Probes a file once, then decodes it as often as wanted through the module's load call. Each
 * decode claims a slot in a shared table, passes the slot's index as the callback's user value,
 * and releases it after the load. The callback finds the page buffer through that index, so
 * decodes on several threads do not mix their rows.
 */
#include "zorb_module_codec.h"

#include <atomic>
#include <cstring>

#include "module_decode.h"
#include "zorbkern.h"

namespace zorb::bench {

namespace {

// The callback's user value is 32 bits, too narrow for a pointer: it names
// a slot of this table. Each decode claims a free slot for its duration.
struct RowSink {
    std::atomic<bool> busy{false};
    uint8_t *pixels = nullptr;
    uint32_t rowBytes = 0;
};

constexpr uint32_t SINK_COUNT = 256;
RowSink sinks[SINK_COUNT];

// Spins until a slot is free, so a decode waits while all 256 are taken. The exchange lets only
// one thread win a slot.
uint32_t claimSink() {
    for (;;) {
        for (uint32_t i = 0; i < SINK_COUNT; ++i) {
            bool expected = false;
            if (sinks[i].busy.compare_exchange_strong(expected, true, std::memory_order_acquire))
                return i;
        }
    }
}

int32_t copyRow(ImageInfo *, BitmapDesc *bitmap, uint8_t *row, uint32_t, int32_t rowIndex,
                int32_t, uint32_t userData) {
    RowSink &sink = sinks[userData];
    // Drops the row padding: a width of 100 needs 13 bytes of a 16-byte row, and the page buffer
    // holds rows of 13.
    const uint32_t n = sink.rowBytes < bitmap->bytesPerLine ? sink.rowBytes : bitmap->bytesPerLine;
    std::memcpy(sink.pixels + static_cast<size_t>(rowIndex) * sink.rowBytes, row, n);
    return 1;
}

} // namespace

bool probeZorbFile(const tool::FilterModule &module, const std::string &path, ZorbFile &file,
                   std::string &error) {
    std::string openError;
    file.path = path;
    const tool::ProbeStatus status = tool::probeFile(module, path, file.info, openError);
    if (status != tool::ProbeStatus::recognised) {
        error = status == tool::ProbeStatus::openFailed ? path + ": " + openError
                                                        : path + ": not a ZORB file";
        return false;
    }
    file.bytesPerLine = tool::paddedRowBytes(static_cast<uint32_t>(file.info.width));
    return true;
}

int32_t decodeZorbFile(const tool::FilterModule &module, const ZorbFile &file, uint8_t *pixels,
                       uint32_t *palette) {
    const uint32_t sinkIndex = claimSink();
    RowSink &sink = sinks[sinkIndex];
    sink.pixels = pixels;
    sink.rowBytes = (static_cast<uint32_t>(file.info.width) + 7) / 8;

    // The load works on a copy, so the probed file stays unchanged for the next decode.
    ImageInfo info = file.info;
    BitmapDesc bitmap{};
    bitmap.width = static_cast<uint32_t>(info.width);
    bitmap.height = info.height;
    bitmap.bytesPerLine = file.bytesPerLine;
    LoadRequest request{};
    request.fileName = file.path.c_str();
    request.bitmap = &bitmap;
    request.rowCallback = copyRow;
    request.userData = sinkIndex;
    request.imageInfo = &info;
    const int32_t result = module.load(request);
    if (palette != nullptr)
        *palette = bitmap.palette;
    // Released last, since another thread may overwrite the sink's fields from here on.
    sink.busy.store(false, std::memory_order_release);
    return result;
}

bool zeroBitsAreBlack(uint32_t palette) {
    // The first entry starts as white, so the answer is false if the call leaves it untouched.
    uint8_t entries[8] = {0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0};
    hostPaletteEntries(palette, entries);
    return entries[0] == 0 && entries[1] == 0 && entries[2] == 0;
}

} // namespace zorb::bench
