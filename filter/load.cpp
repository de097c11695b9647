// fltLoad: sets up one DecoderState with every block the decode needs,
// decodes the file and releases everything on every way out.
#include "filter/load.h"

#include <cstring>

#include "codec/adaptive_model.h"
#include "codec/bit_reader.h"
#include "codec/symbol_streams.h"
#include "filter/file_header.h"
#include "zorbkern.h"
#include "lines/line_pairs.h"

namespace zorb {

namespace {

template <typename Model>
bool allocateModel(Model *&model) {
    model = static_cast<Model *>(hostAlloc(sizeof(Model)));
    return model != nullptr;
}

template <typename Model>
void freeBlock(Model *&block) {
    if (block != nullptr)
        hostFree(block);
    block = nullptr;
}

// The 24 models, in the order of the format's set-up: pair models by
// context, split models, nibble model, run models, repeat model.
bool allocateModels(DecoderState &state) {
    for (PairDecodingModel *&model : state.pairModels)
        if (!allocateModel(model))
            return false;
    for (SmallDecodingModel *&model : state.splitModels)
        if (!allocateModel(model))
            return false;
    if (!allocateModel(state.nibbleModel))
        return false;
    for (auto &colourModels : state.runModels)
        for (SmallDecodingModel *&model : colourModels)
            if (!allocateModel(model))
                return false;
    return allocateModel(state.repeatModel);
}

void initialiseModels(DecoderState &state) {
    for (PairDecodingModel *model : state.pairModels)
        initPairModel(*model);
    for (SmallDecodingModel *model : state.splitModels)
        initSmallModel(*model);
    initSmallModel(*state.nibbleModel);
    for (auto &colourModels : state.runModels)
        for (SmallDecodingModel *model : colourModels)
            initSmallModel(*model);
    initSmallModel(*state.repeatModel);
}

// Reads count header bytes; false when fewer came back.
bool readHeaderPart(int32_t handle, uint8_t *into, int32_t count) {
    return hostRead(handle, into, count) >= count;
}

} // namespace

void releaseDecoderState(DecoderState &state) {
    freeBlock(state.inputBuffer);
    for (PairDecodingModel *&model : state.pairModels)
        freeBlock(model);
    for (SmallDecodingModel *&model : state.splitModels)
        freeBlock(model);
    freeBlock(state.nibbleModel);
    for (auto &colourModels : state.runModels)
        for (SmallDecodingModel *&model : colourModels)
            freeBlock(model);
    freeBlock(state.repeatModel);
}

int32_t decodeImage(const char *fileName, ImageInfo *imageInfo, BitmapDesc *bitmap,
                    DecoderState &state, RowCallback rowCallback, uint32_t userData) {
    state.deferredPending = 0;
    state.deferredMode = 0;
    state.imageInfo = imageInfo;
    state.bitmap = bitmap;
    state.rowCallback = rowCallback;
    state.userData = userData;

    state.fileHandle = hostOpen(fileName, HOST_ACCESS_READ_BINARY, HOST_PERMISSION_READ);
    if (state.fileHandle < 0)
        return RESULT_OPEN_FAILED;

    // The magic, the 18 bytes up to flagsByte, and pairMode; each read is
    // checked as soon as it returns.
    uint8_t header[HEADER_SIZE];
    if (!readHeaderPart(state.fileHandle, header, 4) ||
        !readHeaderPart(state.fileHandle, header + 4, 18) ||
        !readHeaderPart(state.fileHandle, header + 22, 2)) {
        (void)hostClose(state.fileHandle);
        return RESULT_READ_FAILED;
    }
    const uint8_t flagsByte = header[HEADER_FLAGS_OFFSET];
    state.pairMode = readLittleEndian16(header + HEADER_PAIR_MODE_OFFSET);

    bitmap->layoutCode = layoutCodeFor(flagsByte);
    state.level2EscapeBits = level2EscapeBitsFor(flagsByte);
    // Polarity: any of bits 0-3 makes entry 0 white and entry 1 black.
    const uint8_t first = (flagsByte & 0x0F) != 0 ? 0xFF : 0x00;
    const uint8_t second = static_cast<uint8_t>(~first);
    const uint8_t colourTable[8] = {first, first, first, 0, second, second, second, 0};
    bitmap->palette = hostCreatePalette(colourTable, bitmap->paletteParam);

    resetBitReader(state);

    // Line buffers are freed through these pointers, never through the
    // roles, which the pair loop exchanges.
    const uint32_t bytesPerLine = bitmap->bytesPerLine;
    const uint32_t bufferSize = bytesPerLine + 1;
    uint8_t *buffers[3] = {nullptr, nullptr, nullptr};
    for (int i = 0; i < 3; ++i) {
        buffers[i] = static_cast<uint8_t *>(hostAlloc(bufferSize));
        if (buffers[i] == nullptr) {
            for (int j = 0; j < i; ++j)
                hostFree(buffers[j]);
            (void)hostClose(state.fileHandle);
            return RESULT_NO_MEMORY;
        }
        std::memset(buffers[i], 0xFF, bufferSize);
    }

    // A width beyond the row bytes is decoded as if the row ended at the
    // last pixel that its bytes hold, so nothing outside them is touched.
    const uint64_t rowPixels = 8 * static_cast<uint64_t>(bytesPerLine);
    LineGeometry geometry{bitmap->width < rowPixels ? bitmap->width : static_cast<uint32_t>(rowPixels),
                          bytesPerLine};
    LineBuffers lines{buffers[0], buffers[1], buffers[2]};
    const int32_t result = decodeLinePairs(state, lines, geometry, bitmap->height);

    for (uint8_t *buffer : buffers)
        hostFree(buffer);
    (void)hostClose(state.fileHandle);
    return result;
}

} // namespace zorb

using namespace zorb;

extern "C" int32_t fltLoad(LoadRequest *request) {
    DecoderState state{};
    BitmapDesc *bitmap = request->bitmap;
    // Five rows of input and a row plus one byte per line buffer must fit the
    // 32-bit sizes of the format; a larger bytesPerLine cannot be served.
    if (bitmap->bytesPerLine > static_cast<uint32_t>(INT32_MAX / 5))
        return RESULT_NO_MEMORY;
    state.inputSize = static_cast<int32_t>(5 * bitmap->bytesPerLine);

    // The buffer has at least one byte, so that a bytesPerLine of 0 still
    // gives the reader a (zero) byte to take bits from.
    const uint32_t inputBytes = state.inputSize > 0 ? static_cast<uint32_t>(state.inputSize) : 1;
    state.inputBuffer = static_cast<uint8_t *>(hostAlloc(inputBytes));
    if (state.inputBuffer == nullptr)
        return RESULT_NO_MEMORY;
    std::memset(state.inputBuffer, 0, inputBytes);

    if (!allocateModels(state)) {
        releaseDecoderState(state);
        return RESULT_NO_MEMORY;
    }
    initialiseModels(state);
    resetModeStream(state);
    state.rowsDelivered = 0;

    const int32_t result = decodeImage(request->fileName, request->imageInfo, bitmap, state,
                                       request->rowCallback, request->userData);
    releaseDecoderState(state);
    return result;
}
