// fltLoad's steps, visible to tests: the DecoderState set-up and release,
// and the decode of one file into the host's rows.
#ifndef ZORB_FILTER_LOAD_H
#define ZORB_FILTER_LOAD_H

#include <cstdint>

#include "codec/model_set.h"
#include "filter/decoder_state.h"
#include "zorbflt.h"

namespace zorb {

// Allocations made by one decode: the input buffer, 24 models, 3 line buffers.
inline constexpr int32_t DECODE_ALLOCATIONS = 1 + MODEL_COUNT + 3;

// Hands every block of the state that was allocated to hostFree.
void releaseDecoderState(DecoderState &state);

// Opens the file, reads the header again, writes layoutCode and palette,
// decodes every pair and closes the file. Returns a RESULT_ code.
int32_t decodeImage(const char *fileName, ImageInfo *imageInfo, BitmapDesc *bitmap,
                    DecoderState &state, RowCallback rowCallback, uint32_t userData);

} // namespace zorb

#endif
