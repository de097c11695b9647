// The reader keeps its place as one bit count, and the table walk reads a
// window ahead of it. Both must hand out the bits, keep the place and fetch
// every chunk exactly as the byte-by-byte reader (a byte index and a bit
// mask, a fetch when the bit after the buffer's last is asked for) does,
// whatever the chunk size, across chunk ends, and after short and failed
// reads, which leave the buffer's older bytes in place.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "codec/bit_reader.h"
#include "codec/decoding_model.h"
#include "codec/tree_walk.h"
#include "file_bit_reader.h"
#include "instrumented_kernel.h"
#include "zorbkern.h"

namespace zorb {
namespace {

using zorb::testing::readsOn;

// The reader as it was written first: the current byte and the mask of the
// bit last handed out; the next chunk is read when the mask runs out on the
// buffer's last byte.
struct ByteByByteReader {
    std::vector<uint8_t> buffer;
    int32_t inputSize;
    int32_t handle;
    uint8_t mask = 0;
    int32_t bytePos;
    int32_t bytesFilled = -1;

    ByteByByteReader(int32_t size, int32_t fileHandle)
        : buffer(static_cast<size_t>(size > 0 ? size : 1), 0), inputSize(size), handle(fileHandle),
          bytePos(size + 1) {}

    uint32_t bit() {
        mask = static_cast<uint8_t>(mask >> 1);
        if (mask == 0) {
            if (bytePos < inputSize - 1) {
                ++bytePos;
            } else {
                bytePos = 0;
                const int32_t filled = hostRead(handle, buffer.data(), inputSize);
                bytesFilled = filled > 0 ? filled : 0;
            }
            mask = 0x80;
        }
        return (buffer[static_cast<size_t>(bytePos)] & mask) != 0;
    }
    // Bits of the buffer handed out since the last read.
    int64_t place() const {
        return mask == 0 ? int64_t{inputSize} * 8 : int64_t{bytePos} * 8 + 8 - std::countr_zero(unsigned{mask});
    }
    bool pastEnd() const { return bytesFilled >= 0 && bytePos >= bytesFilled; }
};

enum class Step { bit, bits, tableWalk, plainWalk };

struct After {
    uint32_t value; // the bit, the bits or the symbol
    int64_t place;
    int32_t reads;
    bool pastEnd;
};

struct FaultCase {
    const char *name;
    KernelFaults faults;
    int32_t fileChunks; // the stream's length in chunks; a half chunk more
};

// A skewed pair model: leaves from one to a dozen levels deep, so that
// walks end on every bit of a byte and some cross the window's edge.
std::unique_ptr<PairDecodingModel> skewedModel() {
    auto model = std::make_unique<PairDecodingModel>();
    initPairModel(*model);
    std::mt19937 random(11);
    for (int32_t s = 0; s < 120; ++s) {
        addDecodedSymbol(*model, s);
        const int32_t counts = 1 + static_cast<int32_t>(random() % (1 + 5 * (s % 13)));
        for (int32_t i = 0; i < counts; ++i)
            updateDecodingModel(*model, s);
    }
    return model;
}

using zorb::testing::readCalls;

void openStream(int32_t inputSize, const FaultCase &c) {
    InstrumentedKernel::reset();
    std::mt19937 random(static_cast<uint32_t>(inputSize) * 7 + 1);
    std::vector<uint8_t> file(static_cast<size_t>(c.fileChunks * inputSize + inputSize / 2 + 1));
    for (uint8_t &byte : file)
        byte = static_cast<uint8_t>(random());
    InstrumentedKernel::addFile("bits", file);
    InstrumentedKernel::faults() = c.faults;
}

TEST(BitPosition, ReaderAndWalksKeepThePlaceAndReadsOfTheByteByByteReader) {
    const auto model = skewedModel();
    const FaultCase cases[] = {
        {"whole chunks", {}, 4},
        {"second read short", {.shortRead = 2, .shortReadCount = 3}, 4},
        {"third read fails", {.failRead = 3}, 4},
        {"first read fails", {.failRead = 1}, 4},
        {"file ends within the second chunk", {}, 1},
    };
    for (const int32_t inputSize : {1, 2, 7, 8, 9, 13, 64}) {
        for (const FaultCase &c : cases) {
            SCOPED_TRACE("inputSize " + std::to_string(inputSize) + ", " + c.name);
            // Enough steps for six chunks and more of bits.
            const int32_t steps = 40 + inputSize * 10;
            std::mt19937 random(5);
            std::vector<Step> plan;
            std::vector<int32_t> counts;
            for (int32_t i = 0; i < steps; ++i) {
                plan.push_back(static_cast<Step>(random() % 4));
                counts.push_back(1 + static_cast<int32_t>(random() % 13));
            }

            openStream(inputSize, c);
            ByteByByteReader plain(inputSize, InstrumentedKernel::openForHost("bits"));
            std::vector<After> expected;
            for (int32_t i = 0; i < steps; ++i) {
                uint32_t value = 0;
                if (plan[i] == Step::bit) {
                    value = plain.bit();
                } else if (plan[i] == Step::bits) {
                    for (int32_t k = 0; k < counts[i]; ++k)
                        value = (value << 1) | plain.bit();
                } else {
                    uint32_t x = 0;
                    while (!model->nodes[x].childIsLeaf)
                        x = static_cast<uint32_t>(model->nodes[x].child) + plain.bit();
                    value = static_cast<uint32_t>(model->nodes[x].child);
                }
                expected.push_back({value, plain.place(), readsOn(plain.handle), plain.pastEnd()});
            }
            const std::vector<KernelCall> plainCalls = readCalls();
            ASSERT_GE(expected.back().reads, 4);

            openStream(inputSize, c);
            zorb::testing::FileBitReader fast(inputSize, "bits");
            for (int32_t i = 0; i < steps; ++i) {
                uint32_t value = 0;
                if (plan[i] == Step::bit)
                    value = static_cast<uint32_t>(readBit(fast.state));
                else if (plan[i] == Step::bits)
                    value = readBits(fast.state, counts[i]);
                else if (plan[i] == Step::tableWalk)
                    value = static_cast<uint32_t>(walkWithTable(*model, fast.state));
                else
                    value = static_cast<uint32_t>(walkToLeaf(*model, fast.state));
                const After &e = expected[static_cast<size_t>(i)];
                ASSERT_EQ(value, e.value) << "step " << i;
                ASSERT_EQ(fast.state.bitPos, e.place) << "step " << i;
                ASSERT_EQ(readsOn(fast.state.fileHandle), e.reads) << "step " << i;
                ASSERT_EQ(readPastEnd(fast.state), e.pastEnd) << "step " << i;
            }
            EXPECT_EQ(fast.buffer, plain.buffer);
            const std::vector<KernelCall> calls = readCalls();
            ASSERT_EQ(calls.size(), plainCalls.size());
            for (size_t i = 0; i < calls.size(); ++i) {
                EXPECT_EQ(calls[i].kind, plainCalls[i].kind) << "call " << i;
                EXPECT_EQ(calls[i].argument, plainCalls[i].argument) << "call " << i;
                EXPECT_EQ(calls[i].result, plainCalls[i].result) << "call " << i;
            }
        }
    }
}

} // namespace
} // namespace zorb
