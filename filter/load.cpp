// fltLoad: sets up one DecoderState with every block the decode needs,
// decodes the file and releases everything on every way out.
#include "filter/load.h"

#include <cstring>

#include "codec/decoding_model.h"
#include "codec/escape_widths.h"
#include "codec/mode_stream.h"
#include "codec/model_set.h"
#include "filter/file_header.h"
#include "filter/row_delivery.h"
#include "lines/line_pairs.h"
#include "zorbkern.h"

namespace zorb {

namespace {

template <typename Block>
bool allocateBlock(Block *&block) {
    block = static_cast<Block *>(hostAlloc(sizeof(Block)));
    return block != nullptr;
}

template <typename Block>
void freeBlock(Block *&block) {
    if (block != nullptr)
        hostFree(block);
    block = nullptr;
}

// The 24 models, in the order they are made; stops at the first failure.
bool allocateModels(DecoderModels &models) {
    bool allocated = true;
    forEachModel(models, [&allocated](auto *&model) { allocated = allocated && allocateBlock(model); });
    return allocated;
}

void initialiseModels(DecoderModels &models) {
    forEachModel(models, [](auto *model) { initDecodingModel(*model); });
}

// Reads count header bytes; false when fewer came back.
bool readHeaderPart(int32_t handle, uint8_t *into, int32_t count) {
    return hostRead(handle, into, count) >= count;
}

// The magic, the 18 bytes up to flagsByte, and pairMode; each read is
// checked as soon as it returns.
bool readHeader(int32_t handle, uint8_t (&header)[HEADER_SIZE]) {
    return readHeaderPart(handle, header, 4) && readHeaderPart(handle, header + 4, 18) &&
           readHeaderPart(handle, header + 22, 2);
}

// Writes layoutCode and the palette, whose polarity comes from flagsByte:
// any of bits 0-3 makes entry 0 white and entry 1 black.
void describeBitmap(BitmapDesc *bitmap, uint8_t flagsByte) {
    bitmap->layoutCode = layoutCodeFor(flagsByte);
    const uint8_t first = (flagsByte & 0x0F) != 0 ? 0xFF : 0x00;
    const uint8_t second = static_cast<uint8_t>(~first);
    const uint8_t colourTable[8] = {first, first, first, 0, second, second, second, 0};
    bitmap->palette = hostCreatePalette(colourTable, bitmap->paletteParam);
}

// The three line buffers, bufferSize bytes of 0xFF each; on failure those
// made are freed again.
bool allocateLineBuffers(uint8_t *(&buffers)[3], uint32_t bufferSize) {
    for (int i = 0; i < 3; ++i) {
        buffers[i] = static_cast<uint8_t *>(hostAlloc(bufferSize));
        if (buffers[i] == nullptr) {
            for (int j = 0; j < i; ++j)
                hostFree(buffers[j]);
            return false;
        }
        std::memset(buffers[i], 0xFF, bufferSize);
    }
    return true;
}

// A width beyond the row bytes is decoded as if the row ended at the last
// pixel that its bytes hold, so nothing outside them is touched.
LineGeometry geometryOf(const BitmapDesc &bitmap) {
    const uint64_t rowPixels = 8 * static_cast<uint64_t>(bitmap.bytesPerLine);
    return {bitmap.width < rowPixels ? bitmap.width : static_cast<uint32_t>(rowPixels), bitmap.bytesPerLine};
}

} // namespace

void releaseDecoderState(DecoderState &state) {
    freeBlock(state.streams.reader.inputBuffer);
    forEachModel(state.streams.models, [](auto *&model) { freeBlock(model); });
}

int32_t decodeImage(const char *fileName, ImageInfo *imageInfo, BitmapDesc *bitmap,
                    DecoderState &state, RowCallback rowCallback, uint32_t userData) {
    state.delivery.imageInfo = imageInfo;
    state.delivery.bitmap = bitmap;
    state.delivery.rowCallback = rowCallback;
    state.delivery.userData = userData;
    BitReader &reader = state.streams.reader;

    reader.fileHandle = hostOpen(fileName, HOST_ACCESS_READ_BINARY, HOST_PERMISSION_READ);
    if (reader.fileHandle < 0)
        return RESULT_OPEN_FAILED;
    uint8_t header[HEADER_SIZE];
    if (!readHeader(reader.fileHandle, header)) {
        (void)hostClose(reader.fileHandle);
        return RESULT_READ_FAILED;
    }
    const uint8_t flagsByte = header[HEADER_FLAGS_OFFSET];
    state.pairMode = readLittleEndian16(header + HEADER_PAIR_MODE_OFFSET);
    state.streams.level2EscapeBits = level2EscapeBitsFor(flagsByte);
    describeBitmap(bitmap, flagsByte);
    resetBitReader(reader);

    // Line buffers are freed through these pointers, never through the
    // roles, which the pair loop exchanges.
    uint8_t *buffers[3] = {nullptr, nullptr, nullptr};
    if (!allocateLineBuffers(buffers, bitmap->bytesPerLine + 1)) {
        (void)hostClose(reader.fileHandle);
        return RESULT_NO_MEMORY;
    }
    LineBuffers lines{buffers[0], buffers[1], buffers[2]};
    const PairLoopSettings settings{geometryOf(*bitmap), bitmap->height, state.pairMode};
    const bool decoded = decodeLinePairs(state.streams, lines, settings, rowSinkFor(state.delivery));

    for (uint8_t *buffer : buffers)
        hostFree(buffer);
    (void)hostClose(reader.fileHandle);
    return decoded ? RESULT_OK : RESULT_INVALID_DATA;
}

} // namespace zorb

using namespace zorb;

extern "C" int32_t fltLoad(LoadRequest *request) {
    DecoderState state{};
    BitmapDesc *bitmap = request->bitmap;
    BitReader &reader = state.streams.reader;
    // Five rows of input and a row plus one byte per line buffer must fit the
    // 32-bit sizes of the format; a larger bytesPerLine cannot be served.
    if (bitmap->bytesPerLine > static_cast<uint32_t>(INT32_MAX / 5))
        return RESULT_NO_MEMORY;
    reader.inputSize = static_cast<int32_t>(5 * bitmap->bytesPerLine);

    // The buffer has at least one byte, so that a bytesPerLine of 0 still
    // gives the reader a (zero) byte to take bits from.
    const uint32_t inputBytes = reader.inputSize > 0 ? static_cast<uint32_t>(reader.inputSize) : 1;
    reader.inputBuffer = static_cast<uint8_t *>(hostAlloc(inputBytes));
    if (reader.inputBuffer == nullptr)
        return RESULT_NO_MEMORY;
    std::memset(reader.inputBuffer, 0, inputBytes);

    if (!allocateModels(state.streams.models)) {
        releaseDecoderState(state);
        return RESULT_NO_MEMORY;
    }
    initialiseModels(state.streams.models);
    resetModeStream(state.streams.modes);
    state.delivery.rowsDelivered = 0;

    const int32_t result = decodeImage(request->fileName, request->imageInfo, bitmap, state,
                                       request->rowCallback, request->userData);
    releaseDecoderState(state);
    return result;
}
