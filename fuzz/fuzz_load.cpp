// fltLoad on arbitrary files through the fuzz kernel, with a BitmapDesc and
// a kernel fault chosen by the input's first bytes (load_input.h). Besides
// the sanitizers it checks the module's promises to its host: rows arrive
// in order with the right flags and only while the decode holds its file
// and memory; the result code fits what happened; every block is freed and
// the file closed; memory stays within three rows, five rows of input and
// the 24 models; and the decode's work stays within a bound linear in the
// image (an endless decode exceeds the kernel's read budget). Each input is
// decoded twice, with new blocks filled differently: rows that differ
// would come from memory the decoder read before writing it.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "codec/decoding_model.h"
#include "codec/work_counters.h"
#include "lines/coding_line.h"
#include "fuzz_kernel.h"
#include "load_input.h"
#include "zorbflt.h"

using namespace zorb::fuzz;

namespace {

constexpr int32_t DECODE_BLOCKS = 1 + 24 + 3;
constexpr uint32_t USER_DATA = 0xC0FFEE11u;

// Bits one mode can cost at most: a pair from a PairModel at its full depth
// (189) with a two-nibble escape (2 x 21), then two runs of three pieces
// (2 x 180) or a V0_RUN count (71).
constexpr int64_t BITS_PER_MODE = 591;

struct Delivery {
    ImageInfo *info;
    BitmapDesc *bitmap;
    int32_t rows = 0;
    uint64_t digest = 14695981039346656037u; // FNV-1a over every delivered byte
};

Delivery delivery;

int32_t onRow(ImageInfo *info, BitmapDesc *bitmap, uint8_t *row, uint32_t flags, int32_t rowIndex,
              int32_t rowCount, uint32_t userData) {
    if (info != delivery.info || bitmap != delivery.bitmap || userData != USER_DATA)
        fuzzFailure("row callback got other records or user value than the host passed");
    if (rowCount != 1 || rowIndex != delivery.rows || rowIndex >= bitmap->height)
        fuzzFailure("row out of order, repeated or beyond the host's height");
    uint32_t want = 3;
    if (rowIndex == 0)
        want |= ROW_FIRST;
    if (static_cast<int64_t>(rowIndex) + 1 == info->height)
        want |= ROW_LAST;
    if (flags != want)
        fuzzFailure("row delivered with wrong flags");
    const KernelStats &stats = kernelStats();
    if (stats.openHandles != 1 || stats.liveBlocks != DECODE_BLOCKS)
        fuzzFailure("row delivered while the decode does not hold its file and memory");
    // Every byte of the row must be readable (ASan checks the buffer).
    for (uint32_t i = 0; i < bitmap->bytesPerLine; ++i)
        delivery.digest = (delivery.digest ^ row[i]) * 1099511628211u;
    ++delivery.rows;
    return rowIndex & 1; // the result must not matter
}

// Rows wider than their bytes are decoded as wide as the bytes go.
int64_t effectiveWidth(uint32_t width, uint32_t bytesPerLine) {
    const uint64_t rowPixels = 8 * static_cast<uint64_t>(bytesPerLine);
    return width < rowPixels ? width : static_cast<int64_t>(rowPixels);
}

// Modes that do not move a0 are bounded by the file's own bits (a pair of
// modes costs at least one bit, and a V0_RUN of up to 63 modes a count of
// at least one more) and, past its end, by one budget per row.
int64_t modesFromFileBits(size_t fileSize) { return 64 * 8 * static_cast<int64_t>(fileSize); }

// The decoder's bound on a row's modes past the end of the file.
int64_t rowModeBound(uint32_t width, uint32_t bytesPerLine) {
    return static_cast<int64_t>(zorb::maxModesPerRow(static_cast<uint32_t>(effectiveWidth(width, bytesPerLine))));
}

int64_t readBound(uint32_t width, uint32_t bytesPerLine, int32_t height, size_t fileSize) {
    const int64_t codedRows = height > 0 ? height + 1 : 0;
    const int64_t rowModes = rowModeBound(width, bytesPerLine);
    const int64_t bits = (codedRows * (rowModes + 1) + modesFromFileBits(fileSize)) * BITS_PER_MODE;
    const int64_t chunkBits = 8 * (bytesPerLine > 0 ? 5 * static_cast<int64_t>(bytesPerLine) : 1);
    return 8 + bits / chunkBits + 2;
}

struct Outcome {
    int32_t result;
    int32_t rows;
    uint64_t digest;
};

// One decode as a host does it, with every check on its way.
Outcome decodeOnce(const LoadSetup &setup, const uint8_t *file, size_t fileSize, uint8_t fill) {
    resetKernel(file, fileSize, setup.fault, readBound(setup.width, setup.bytesPerLine, setup.height, fileSize),
                fill);

    // As a host: ask fltInfo first, then set up the bitmap.
    ImageInfo info;
    std::memset(&info, 0, sizeof info);
    const int32_t host = openForHost();
    InfoQuery query{0, host, &info};
    if (fltInfo(&query) != 1)
        info.height = setup.height;
    closeForHost(host);

    BitmapDesc bitmap;
    std::memset(&bitmap, 0x3C, sizeof bitmap);
    bitmap.width = setup.width;
    bitmap.height = setup.height;
    bitmap.bytesPerLine = setup.bytesPerLine;
    const BitmapDesc untouched = bitmap;
    delivery = Delivery{&info, &bitmap};

    LoadRequest request{FUZZ_FILE_NAME, &bitmap, onRow, USER_DATA, 0, &info};
    zorb::workCounters = zorb::WorkCounters{};
    const int32_t result = fltLoad(&request);

    // Work: no row takes more modes than the decoder's bound for its width
    // past the end of the file, beside those that the file's bits can hold,
    // and no mode costs more than BITS_PER_MODE bits.
    const zorb::WorkCounters &work = zorb::workCounters;
    if (work.maxRowModes > rowModeBound(setup.width, setup.bytesPerLine) + modesFromFileBits(fileSize))
        fuzzFailure("a row took more modes than its width and the file's bits allow");
    if (work.bits > (work.modes + 1) * BITS_PER_MODE + work.codedRows)
        fuzzFailure("modes cost more bits than the deepest models allow");

    const KernelStats &stats = kernelStats();
    if (stats.liveBlocks != 0)
        fuzzFailure("fltLoad returned without freeing every block");
    if (stats.openHandles != 0 || stats.opens != stats.closes)
        fuzzFailure("fltLoad returned without closing its file");
    if (stats.allocations > DECODE_BLOCKS)
        fuzzFailure("fltLoad allocated more blocks than a decode needs");
    if (stats.allocationsAtFirstBitRead >= 0 && stats.allocationsAtFirstBitRead != DECODE_BLOCKS)
        fuzzFailure("decoding started before all memory was obtained");
    const uint64_t bpl = setup.bytesPerLine;
    const uint64_t memoryBound = (bpl > 0 ? 5 * bpl : 1) + 3 * (bpl + 1) +
                                 12 * sizeof(zorb::PairDecodingModel) + 12 * sizeof(zorb::SmallDecodingModel);
    if (stats.peakBytes > memoryBound)
        fuzzFailure("fltLoad held more memory than three rows, five rows of input and the models");

    const bool bitmapTouched = std::memcmp(&bitmap, &untouched, sizeof bitmap) != 0;
    const int32_t expectedRows = setup.height > 0 ? setup.height : 0;
    const bool faulted = setup.fault.kind != FaultKind::none;
    // Rows too long for a decode's 32-bit sizes are refused before the file
    // is opened.
    const bool refusedBeforeOpening = setup.bytesPerLine > MAX_DECODED_BYTES_PER_LINE;
    switch (result) {
    case RESULT_OK:
        if (delivery.rows != expectedRows)
            fuzzFailure("a successful decode delivered other than height rows");
        break;
    case RESULT_INVALID_DATA:
        break;
    case RESULT_NO_MEMORY:
        if (refusedBeforeOpening) {
            if (stats.allocations != 0 || stats.opens != 0 || delivery.rows != 0 || bitmapTouched)
                fuzzFailure("a bytesPerLine too large was refused only after the decode began");
            break;
        }
        if (setup.fault.kind != FaultKind::failAllocation || delivery.rows != 0)
            fuzzFailure("RESULT_NO_MEMORY without a failed allocation, or after rows");
        break;
    case RESULT_READ_FAILED:
        if ((fileSize >= 24 && setup.fault.kind != FaultKind::shortRead &&
             setup.fault.kind != FaultKind::failRead) ||
            delivery.rows != 0 || bitmapTouched)
            fuzzFailure("RESULT_READ_FAILED for a full header, or after touching the bitmap");
        break;
    case RESULT_OPEN_FAILED:
        if (setup.fault.kind != FaultKind::failOpen || delivery.rows != 0 || bitmapTouched)
            fuzzFailure("RESULT_OPEN_FAILED without a failed open, or after touching the bitmap");
        break;
    default:
        fuzzFailure("fltLoad returned an unknown result code");
    }
    // A decode refused before opening the file never sees how short it is.
    if (!faulted && !refusedBeforeOpening && fileSize < 24 && result != RESULT_READ_FAILED)
        fuzzFailure("a file shorter than its header was not reported as unreadable");
    if ((result == RESULT_OK || result == RESULT_INVALID_DATA) && stats.palettes != 1)
        fuzzFailure("a decode that read its header did not create exactly one palette");
    return Outcome{result, delivery.rows, delivery.digest};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < LOAD_CONTROL_BYTES)
        return 0;
    const LoadSetup setup = parseLoadControls(data);
    const uint8_t *file = data + LOAD_CONTROL_BYTES;
    const size_t fileSize = size - LOAD_CONTROL_BYTES;
    const Outcome first = decodeOnce(setup, file, fileSize, 0xA5);
    const Outcome second = decodeOnce(setup, file, fileSize, 0x5A);
    if (first.result != second.result || first.rows != second.rows || first.digest != second.digest)
        fuzzFailure("two decodes of one input differ: the decoder read memory it had not written");
    return 0;
}
