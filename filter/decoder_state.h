// The one record of a decode: every field that the bit reader, the symbol
// streams and the row delivery touch. It lives in fltLoad's own scope; its
// blocks come from hostAlloc and go back through releaseDecoderState.
#ifndef ZORB_FILTER_DECODER_STATE_H
#define ZORB_FILTER_DECODER_STATE_H

#include <cstdint>

#include "codec/decoding_model.h"
#include "zorbflt.h"

namespace zorb {

// Mode symbols of the bitstream.
enum Mode : int32_t {
    VR4 = 0, VR3 = 1, VR2 = 2, VR1 = 3,
    V0 = 4,
    VL1 = 5, VL2 = 6, VL3 = 7, VL4 = 8,
    HORIZONTAL = 9,
    PASS = 10,
    V0_RUN = 11,
};

// What nextModeSymbol returns when the stream holds an invalid symbol.
inline constexpr int32_t MODE_INVALID = -1;

inline constexpr int32_t RUN_LEVELS = 3;

struct DecoderState {
    // Bit reader input.
    uint8_t *inputBuffer;
    // Models, in the order they are allocated.
    SmallDecodingModel *runModels[2][RUN_LEVELS]; // [colour][level]
    SmallDecodingModel *repeatModel;
    SmallDecodingModel *nibbleModel;
    // First-mode model of context 0, of context 8, second-mode of 0, of 8.
    SmallDecodingModel *splitModels[4];
    PairDecodingModel *pairModels[12]; // by context; 0 and 8 are never consulted
    // Bit reader position.
    uint8_t bitMask; // the current bit of the current byte; 0: none left
    int32_t bytePos;
    // Bytes of inputBuffer that the last read filled from the file (-1
    // before the first read): bits from bytePos at or past it come from
    // beyond the end of the file.
    int32_t bytesFilled;
    // Mode stream.
    int32_t secondPending;
    int32_t currentMode;
    int32_t secondMode;
    int32_t repeatCount;
    int32_t inputSize;
    int32_t rowsDelivered;
    int32_t fileHandle;

    // Values of one decode, set up by decodeImage.
    int32_t deferredPending;   // a mode was handed back at the end of a row
    int32_t deferredMode;
    int32_t level2EscapeBits;  // 3 or 6, from flagsByte bits 6-7
    uint32_t pairMode;         // header value; flags and end-of-row rule

    // Where rows go (row delivery).
    ImageInfo *imageInfo;
    BitmapDesc *bitmap;
    RowCallback rowCallback;
    uint32_t userData;
};

} // namespace zorb

#endif
