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
    // Bits of inputBuffer handed out since the last read: the next bit is
    // bit 7 - (bitPos & 7) of byte bitPos >> 3. At bufferBits or beyond the
    // buffer is used up and the next bit fetches a new chunk. One field is
    // what a walk loads and writes back per symbol.
    int64_t bitPos;
    // The bits of the buffer, set by resetBitReader: inputSize * 8, or the
    // 8 bits of the single byte with an inputSize of 0.
    int64_t bufferBits;
    // Bytes of inputBuffer that the last read filled from the file (-1
    // before the first read): bits from bytes at or past it come from
    // beyond the end of the file.
    int32_t bytesFilled;
    int32_t inputSize;    // the size of every read
    int32_t fileHandle;   // positioned just after the header when decoding starts
    // The first bitPos whose byte has fewer than 8 bytes of the buffer from
    // it on, set by resetBitReader: a 64-bit window of the buffer can be
    // taken below it.
    int64_t windowLimit;
};

// Leaves the reader so that the first readBit fetches a new chunk.
inline void resetBitReader(BitReader &reader) {
    reader.bufferBits = int64_t{reader.inputSize > 0 ? reader.inputSize : 1} * 8;
    reader.bitPos = reader.bufferBits;
    reader.bytesFilled = -1;
    reader.windowLimit = (int64_t{reader.inputSize} - 7) * 8;
}

// True when the next bit needs a new chunk.
inline bool inputUsedUp(const BitReader &reader, int64_t bitPos) {
    return bitPos >= reader.bufferBits;
}

// Fetches the next chunk into the buffer; the next bit is its first. The
// read's count does not change what is delivered: positions it did not
// fill keep their old contents. It is only noted, so that the decoder can
// tell bits of the file from bits past its end. With an inputSize of 0 the
// buffer's single zero byte is used and the read asks for nothing; its 8
// bits are handed out before the next fetch.
inline void fetchInputChunk(BitReader &reader) {
    const int32_t filled = hostRead(reader.fileHandle, reader.inputBuffer, reader.inputSize);
    reader.bytesFilled = filled > 0 ? filled : 0;
    reader.bitPos = 0;
}

// True once the reader has handed out a bit that does not come from the
// file: from a byte that the last read did not fill (a short read at the
// end of the file, a failed read, or a read of no bytes). After the end of
// a file every later read fills nothing, so it stays true. (The last bit
// handed out is bitPos - 1; its byte is past the filled ones exactly when
// bitPos > bytesFilled * 8.)
inline bool readPastEnd(const BitReader &reader) {
    return reader.bytesFilled >= 0 && reader.bitPos > int64_t{reader.bytesFilled} * 8;
}

// The bit at bitPos of the buffer (bitPos within it).
inline uint32_t bufferBit(const uint8_t *buffer, int64_t bitPos) {
    return (static_cast<uint32_t>(buffer[bitPos >> 3]) >> (7 - (bitPos & 7))) & 1u;
}

inline int32_t readBit(BitReader &reader) {
    ZORB_COUNT_WORK(++workCounters.bits);
    if (__builtin_expect(inputUsedUp(reader, reader.bitPos), 0))
        fetchInputChunk(reader);
    const int64_t pos = reader.bitPos;
    reader.bitPos = pos + 1;
    return static_cast<int32_t>(bufferBit(reader.inputBuffer, pos));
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
