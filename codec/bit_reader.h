// Bits of the stream after the header, most significant bit of each byte
// first, read from the file in chunks of inputSize bytes. There is no end
// of stream here: a short or failed read leaves the buffer's old bytes in
// place and bits keep coming from them.
#ifndef ZORB_CODEC_BIT_READER_H
#define ZORB_CODEC_BIT_READER_H

#include <cstdint>

#include "codec/work_counters.h"
#include "zorbkern.h"

namespace zorb {

struct BitReader {
    uint8_t *inputBuffer; // inputSize bytes (at least one), owned by the decode
    uint8_t bitMask;      // the current bit of the current byte; 0: none left
    int32_t bytePos;
    // Bytes of inputBuffer that the last read filled from the file (-1
    // before the first read): bits from bytePos at or past it come from
    // beyond the end of the file.
    int32_t bytesFilled;
    int32_t inputSize;    // the size of every read
    int32_t fileHandle;   // positioned just after the header when decoding starts
};

// Leaves the reader so that the first readBit fetches a new chunk.
inline void resetBitReader(BitReader &reader) {
    reader.bitMask = 0;
    reader.bytePos = reader.inputSize + 1;
    reader.bytesFilled = -1;
}

// Steps to the next byte, fetching the next chunk after the last one. The
// read's count does not change what is delivered: positions it did not
// fill keep their old contents. It is only noted, so that the decoder can
// tell bits of the file from bits past its end. With an inputSize of 0 the
// buffer's single zero byte is used and the read asks for nothing.
inline void advanceInputByte(BitReader &reader) {
    if (reader.bytePos < reader.inputSize - 1) {
        ++reader.bytePos;
    } else {
        reader.bytePos = 0;
        const int32_t filled = hostRead(reader.fileHandle, reader.inputBuffer, reader.inputSize);
        reader.bytesFilled = filled > 0 ? filled : 0;
    }
    reader.bitMask = 0x80;
}

// True once the reader has handed out a bit that does not come from the
// file: from a byte that the last read did not fill (a short read at the
// end of the file, a failed read, or a read of no bytes). After the end of
// a file every later read fills nothing, so it stays true.
inline bool readPastEnd(const BitReader &reader) {
    return reader.bytesFilled >= 0 && reader.bytePos >= reader.bytesFilled;
}

inline int32_t readBit(BitReader &reader) {
    ZORB_COUNT_WORK(++workCounters.bits);
    reader.bitMask = static_cast<uint8_t>(reader.bitMask >> 1);
    if (__builtin_expect(reader.bitMask == 0, 0))
        advanceInputByte(reader);
    return (reader.inputBuffer[reader.bytePos] & reader.bitMask) != 0;
}

// The next count bits, the first read being the most significant.
inline uint32_t readBits(BitReader &reader, int32_t count) {
    uint32_t value = 0;
    for (int32_t i = 0; i < count; ++i)
        value = (value << 1) | static_cast<uint32_t>(readBit(reader));
    return value;
}

} // namespace zorb

#endif
