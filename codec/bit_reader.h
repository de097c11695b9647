// Bits of the stream after the header, most significant bit of each byte
// first, read from the file in chunks of inputSize bytes. There is no end
// of stream here: a short or failed read leaves the buffer's old bytes in
// place and bits keep coming from them.
#ifndef ZORB_CODEC_BIT_READER_H
#define ZORB_CODEC_BIT_READER_H

#include <cstdint>

#include "codec/work_counters.h"
#include "filter/decoder_state.h"
#include "zorbkern.h"

namespace zorb {

// Leaves the reader so that the first readBit fetches a new chunk.
inline void resetBitReader(DecoderState &state) {
    state.bitMask = 0;
    state.bytePos = state.inputSize + 1;
    state.bytesFilled = -1;
}

// Steps to the next byte, fetching the next chunk after the last one. The
// read's count does not change what is delivered: positions it did not
// fill keep their old contents. It is only noted, so that the decoder can
// tell bits of the file from bits past its end. With an inputSize of 0 the
// buffer's single zero byte is used and the read asks for nothing.
inline void advanceInputByte(DecoderState &state) {
    if (state.bytePos < state.inputSize - 1) {
        ++state.bytePos;
    } else {
        state.bytePos = 0;
        const int32_t filled = hostRead(state.fileHandle, state.inputBuffer, state.inputSize);
        state.bytesFilled = filled > 0 ? filled : 0;
    }
    state.bitMask = 0x80;
}

// True once the reader has handed out a bit that does not come from the
// file: from a byte that the last read did not fill (a short read at the
// end of the file, a failed read, or a read of no bytes). After the end of
// a file every later read fills nothing, so it stays true.
inline bool readPastEnd(const DecoderState &state) {
    return state.bytesFilled >= 0 && state.bytePos >= state.bytesFilled;
}

inline int32_t readBit(DecoderState &state) {
    ZORB_COUNT_WORK(++workCounters.bits);
    state.bitMask = static_cast<uint8_t>(state.bitMask >> 1);
    if (__builtin_expect(state.bitMask == 0, 0))
        advanceInputByte(state);
    return (state.inputBuffer[state.bytePos] & state.bitMask) != 0;
}

// The next count bits, the first read being the most significant.
inline uint32_t readBits(DecoderState &state, int32_t count) {
    uint32_t value = 0;
    for (int32_t i = 0; i < count; ++i)
        value = (value << 1) | static_cast<uint32_t>(readBit(state));
    return value;
}

} // namespace zorb

#endif
