/*
 * Runs one decode on the instrumented kernel and gathers what happened into a DecodeOutcome.
 * decodeFile resets the kernel before it adds the file and the faults, then passes fltLoad a
 * request with onRow as its callback. onRow finds its outcome through currentHost, and logs a
 * breach as text and returns 0 rather than stopping the decode. That pointer, the kernel's state
 * and workCounters are shared, so two decodes must not overlap.
 */
#include "decode_harness.h"

#include <cstring>

namespace zorb::testing {

namespace {

const char *const FILE_NAME = "robustness.zorb";

struct Host {
    ImageInfo info{};
    BitmapDesc bitmap{};
    DecodeOutcome *outcome = nullptr;
};

Host *currentHost = nullptr;

int32_t onRow(ImageInfo *info, BitmapDesc *bitmap, uint8_t *row, uint32_t flags, int32_t rowIndex,
              int32_t rowCount, uint32_t) {
    DecodeOutcome &outcome = *currentHost->outcome;
    // The next index is the number of rows recorded so far, so if row 1 is skipped, rows 2 and 3
    // both count as breaches.
    const int32_t expected = static_cast<int32_t>(outcome.rows.size());
    if (rowIndex != expected || rowCount != 1 || rowIndex >= bitmap->height)
        outcome.breaches.push_back("row " + std::to_string(rowIndex) + " out of order");
    uint32_t want = 3;
    if (rowIndex == 0)
        want |= ROW_FIRST;
    // A one-row image wants both ROW_FIRST and ROW_LAST. The sum is widened so that the largest
    // index cannot overflow.
    if (static_cast<int64_t>(rowIndex) + 1 == info->height)
        want |= ROW_LAST;
    if (flags != want)
        outcome.breaches.push_back("row " + std::to_string(rowIndex) + " has flags " + std::to_string(flags));
    if (InstrumentedKernel::openHandles() != 1 || InstrumentedKernel::outstandingBlocks() != DECODE_BLOCKS)
        outcome.breaches.push_back("row " + std::to_string(rowIndex) +
                                   " delivered while the decode does not hold its file and memory");
    outcome.rows.emplace_back(row, row + bitmap->bytesPerLine);
    outcome.readsAtRow.push_back(InstrumentedKernel::counts().reads);
    return 0;
}

} // namespace

DecodeOutcome decodeFile(const std::vector<uint8_t> &file, const Geometry &geometry,
                         const KernelFaults &faults) {
    InstrumentedKernel::reset();
    InstrumentedKernel::addFile(FILE_NAME, file);
    InstrumentedKernel::faults() = faults;

    DecodeOutcome outcome;
    Host host;
    host.outcome = &outcome;
    host.info.height = geometry.height;
    // Fields not set below hold a nonzero pattern, so zeros written to them still show in
    // bitmapTouched.
    std::memset(&host.bitmap, 0x3C, sizeof host.bitmap);
    host.bitmap.width = geometry.width;
    host.bitmap.height = geometry.height;
    host.bitmap.bytesPerLine = geometry.bytesPerLine;
    const BitmapDesc untouched = host.bitmap;
    currentHost = &host;

    LoadRequest request{FILE_NAME, &host.bitmap, onRow, 7, 0, &host.info};
    workCounters = WorkCounters{};
    outcome.result = fltLoad(&request);
    outcome.work = workCounters;
    currentHost = nullptr;

    outcome.bitmapTouched = std::memcmp(&host.bitmap, &untouched, sizeof host.bitmap) != 0;
    outcome.outstandingBlocks = InstrumentedKernel::outstandingBlocks();
    outcome.openHandles = InstrumentedKernel::openHandles();
    outcome.counts = InstrumentedKernel::counts();
    return outcome;
}

// The file must have at least 20 bytes. Sizes are low byte first: 0x64, 0x00 gives width 100,
// rounded up to 13 bytes per line.
Geometry headerGeometry(const std::vector<uint8_t> &file) {
    const uint32_t width = file[16] | (static_cast<uint32_t>(file[17]) << 8);
    const int32_t height = file[18] | (file[19] << 8);
    return Geometry{width, height, (width + 7) / 8};
}

} // namespace zorb::testing
