// The bit reader: the bits after the header, most significant first, read
// from the file in chunks of inputSize bytes, with old bytes kept where a
// read came back short or failed.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "decoder_fixture.h"
#include "file_bit_reader.h"

namespace zorb {
namespace {

using testing::DecoderOptions;
using zorb::KernelCall;
using testing::TestDecoder;
using zorb::InstrumentedKernel;

// Steps of 37, an odd number, visit all 256 byte values before one repeats, so a byte taken from
// the wrong place shows up. The first are 0x31, 0x56 and 0x7B.
std::vector<uint8_t> countingBytes(int count, uint8_t start = 0x31) {
    std::vector<uint8_t> bytes;
    for (int i = 0; i < count; ++i)
        bytes.push_back(static_cast<uint8_t>(start + 37 * i));
    return bytes;
}

// The stream that a sequence of chunks gives, bit by bit.
std::vector<int> bitsOf(const std::vector<uint8_t> &bytes) {
    std::vector<int> bits;
    for (uint8_t byte : bytes)
        for (int i = 7; i >= 0; --i)
            bits.push_back((byte >> i) & 1);
    return bits;
}

using zorb::testing::readCalls;

TEST(BitReader, FirstBitsAreTheByteAfterTheHeaderAfterOneRead) {
    TestDecoder decoder({0xA7, 0x12, 0x34}, DecoderOptions{.inputSize = 15});
    EXPECT_EQ(InstrumentedKernel::counts().reads, 0) << "reset reads nothing";

    EXPECT_EQ(readBits(decoder.streams.reader, 8), 0xA7u);
    const std::vector<KernelCall> reads = readCalls();
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0].handle, decoder.streams.reader.fileHandle);
    EXPECT_EQ(reads[0].argument, 15);
}

TEST(BitReader, SecondChunkIsReadAtTheBitAfterTheFirstChunk) {
    const std::vector<uint8_t> stream = countingBytes(25);
    TestDecoder decoder(stream, DecoderOptions{.inputSize = 10});
    const std::vector<int> expected = bitsOf(stream);
    for (int i = 1; i <= 160; ++i) {
        const int bit = readBit(decoder.streams.reader);
        ASSERT_EQ(bit, expected[static_cast<size_t>(i - 1)]) << "bit " << i;
        // The read comes with the bit that needs it and not before: after bit 80 the count is
        // still 1, and bit 81 makes it 2.
        ASSERT_EQ(InstrumentedKernel::counts().reads, i <= 80 ? 1 : 2) << "after bit " << i;
    }
    EXPECT_EQ(readBit(decoder.streams.reader), expected[160]);
    EXPECT_EQ(InstrumentedKernel::counts().reads, 3);
}

TEST(BitReader, OneByteChunksAreReadEveryEighthBit) {
    const std::vector<uint8_t> stream = countingBytes(6);
    TestDecoder decoder(stream, DecoderOptions{.inputSize = 1});
    const std::vector<int> expected = bitsOf(stream);
    for (int i = 1; i <= 48; ++i) {
        ASSERT_EQ(readBit(decoder.streams.reader), expected[static_cast<size_t>(i - 1)]) << "bit " << i;
        // Bits 1 to 8 count one read, and bit 9 gives (9 - 1) / 8 + 1 = 2.
        ASSERT_EQ(InstrumentedKernel::counts().reads, (i - 1) / 8 + 1) << "after bit " << i;
    }
    for (const KernelCall &call : readCalls())
        EXPECT_EQ(call.argument, 1);
}

TEST(BitReader, ReadBitsTakesTheFirstBitAsMostSignificant) {
    TestDecoder decoder({0b10110011, 0b01000000});
    EXPECT_EQ(readBits(decoder.streams.reader, 6), 44u);     // 101100
    EXPECT_EQ(readBits(decoder.streams.reader, 5), 0b11010u); // 11 then 010 across the byte
    EXPECT_EQ(readBits(decoder.streams.reader, 3), 0u);
}

TEST(BitReader, ReadBitsOfNoBitsChangesNothing) {
    for (const int32_t count : {0, -1, -8}) {
        TestDecoder decoder({0xFF, 0xFF});
        EXPECT_EQ(readBits(decoder.streams.reader, count), 0u) << count << " before any bit";
        EXPECT_EQ(InstrumentedKernel::counts().reads, 0);
        // Before the first bit the place already counts as used up, which is why the first request
        // for a bit fetches a chunk.
        EXPECT_TRUE(inputUsedUp(decoder.streams.reader, decoder.streams.reader.bitPos));

        (void)readBits(decoder.streams.reader, 3);
        const int64_t pos = decoder.streams.reader.bitPos;
        EXPECT_EQ(readBits(decoder.streams.reader, count), 0u) << count;
        EXPECT_EQ(decoder.streams.reader.bitPos, pos);
        EXPECT_EQ(InstrumentedKernel::counts().reads, 1);
        // 3 + 5 bits finish the first byte. As all bits of the stream are 1, it is the unchanged
        // bitPos above that proves no bit was skipped.
        EXPECT_EQ(readBits(decoder.streams.reader, 5), 0x1Fu) << "the stream goes on where it was";
    }
}

TEST(BitReader, StreamShorterThanAChunkIsDeliveredAgainWithItsZeros) {
    const std::vector<uint8_t> stream = {0xC3, 0x5A, 0x81};
    TestDecoder decoder(stream, DecoderOptions{.inputSize = 8});
    std::vector<uint8_t> chunk = stream;
    // The five bytes beyond the stream were not written by a read and are still zero. Later reads
    // at the file's end bring nothing and leave the buffer alone, so all eight bytes come round
    // again.
    chunk.resize(8, 0x00);
    for (int round = 0; round < 3; ++round)
        for (size_t i = 0; i < chunk.size(); ++i)
            ASSERT_EQ(readBits(decoder.streams.reader, 8), chunk[i]) << "round " << round << " byte " << i;
    EXPECT_EQ(InstrumentedKernel::counts().reads, 3);
}

// A read that fails or comes back short leaves the rest of the buffer as the
// previous chunk left it; the following read goes on from the file position.
TEST(BitReader, FailedAndShortReadsKeepThePreviousBytes) {
    // failRead and shortRead number the read to disturb, counted from 1, with 0 for none;
    // shortReadCount is how many bytes the short one delivers.
    struct Case {
        const char *name;
        int32_t failRead;
        int32_t shortRead;
        int32_t shortReadCount;
        std::vector<int> expectedStreamBytes; // indices into the file's stream
    };
    // A failed read does not move the file position: bytes 0 to 3 are given out twice and the
    // third read goes on at 4. The short read puts byte 4 over byte 0 and leaves 1, 2 and 3 in
    // place, so the third goes on at 5.
    const Case cases[] = {
        {"second read fails", 2, 0, 0, {0, 1, 2, 3, 0, 1, 2, 3, 4, 5, 6, 7}},
        {"second read gives one byte", 0, 2, 1, {0, 1, 2, 3, 4, 1, 2, 3, 5, 6, 7, 8}},
        {"first read fails", 1, 0, 0, {-1, -1, -1, -1, 0, 1, 2, 3, 4, 5, 6, 7}},
    };
    const std::vector<uint8_t> stream = countingBytes(16);
    for (const Case &c : cases) {
        TestDecoder decoder(stream, DecoderOptions{.inputSize = 4});
        InstrumentedKernel::faults().failRead = c.failRead;
        InstrumentedKernel::faults().shortRead = c.shortRead;
        InstrumentedKernel::faults().shortReadCount = c.shortReadCount;
        for (size_t i = 0; i < c.expectedStreamBytes.size(); ++i) {
            const int index = c.expectedStreamBytes[i];
            // An index of -1 stands for the zero that the buffer held before a read had succeeded.
            const uint32_t expected = index < 0 ? 0 : stream[static_cast<size_t>(index)];
            ASSERT_EQ(readBits(decoder.streams.reader, 8), expected) << c.name << ", byte " << i;
        }
        EXPECT_EQ(InstrumentedKernel::counts().reads, 3) << c.name;
    }
}

// With no row bytes the input buffer is a single zero byte: the reader asks
// for nothing, stays on that byte and delivers 0-bits.
TEST(BitReader, EmptyChunksGiveZeroBitsFromTheSingleByte) {
    // The file is all ones, so a byte taken from it would show as 1-bits.
    TestDecoder decoder(std::vector<uint8_t>(16, 0xFF), DecoderOptions{.inputSize = 0});
    for (int i = 0; i < 40; ++i) {
        ASSERT_EQ(readBit(decoder.streams.reader), 0) << "bit " << i;
        // bitPos is one past the bit just given, so taking off 1 before the shift keeps the eighth
        // bit in byte 0: (8 - 1) >> 3 = 0.
        ASSERT_EQ((decoder.streams.reader.bitPos - 1) >> 3, 0) << "the last bit is from the single byte";
    }
    // The requests for zero bytes come at bits 1, 9, 17, 25 and 33, one for each pass over the
    // single byte.
    EXPECT_EQ(InstrumentedKernel::counts().reads, 5);
    for (const KernelCall &call : readCalls())
        EXPECT_EQ(call.argument, 0);
}

} // namespace
} // namespace zorb
