// A BitReader over a file of the instrumented kernel, with its own input
// buffer, for tests that walk models bit by bit and by table side by side;
// plainWalk is the reference walk, one readBit per level.
#ifndef ZORB_TESTS_FILE_BIT_READER_H
#define ZORB_TESTS_FILE_BIT_READER_H

#include <cstdint>
#include <vector>

#include "codec/adaptive_model.h"
#include "codec/bit_reader.h"
#include "instrumented_kernel.h"
#include "zorbkern.h"

namespace zorb::testing {

struct FileBitReader {
    std::vector<uint8_t> buffer;
    BitReader state{};

    FileBitReader(int32_t inputSize, const char *file) : buffer(static_cast<size_t>(inputSize), 0) {
        state.inputBuffer = buffer.data();
        state.inputSize = inputSize;
        state.fileHandle = hostOpen(file, HOST_ACCESS_READ_BINARY, HOST_PERMISSION_READ);
        resetBitReader(state);
    }
};

template <int32_t N>
int32_t plainWalk(const AdaptiveModel<N> &model, BitReader &state) {
    int32_t x = 0;
    while (!model.nodes[x].childIsLeaf)
        x = model.nodes[x].child + readBit(state);
    return model.nodes[x].child;
}

// The reads the kernel has seen, in order.
inline std::vector<KernelCall> readCalls() {
    std::vector<KernelCall> reads;
    for (const KernelCall &call : InstrumentedKernel::calls())
        if (call.kind == KernelCall::read)
            reads.push_back(call);
    return reads;
}

// The reads the kernel has seen on one handle.
inline int32_t readsOn(int32_t handle) {
    int32_t reads = 0;
    for (const KernelCall &call : InstrumentedKernel::calls())
        reads += call.kind == KernelCall::read && call.handle == handle;
    return reads;
}

} // namespace zorb::testing

#endif
