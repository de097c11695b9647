// A DecoderState for tests: all 24 models allocated and in their initial
// state, the mode stream at its start values and the bit reader reset on
// an in-memory file of the instrumented kernel whose bitstream is the given bytes
// (after a 24-byte header). The instrumented kernel is global, so one TestDecoder
// at a time.
#ifndef ZORB_TESTS_DECODER_FIXTURE_H
#define ZORB_TESTS_DECODER_FIXTURE_H

#include <bit>
#include <cstdint>
#include <vector>

#include "codec/adaptive_model.h"
#include "codec/bit_reader.h"
#include "codec/symbol_streams.h"
#include "filter/decoder_state.h"
#include "instrumented_kernel.h"
#include "zorbkern.h"

namespace zorb::testing {

inline constexpr int32_t TEST_HEADER_SIZE = 24;

// The 24 models of a decode, owned here, wired into a DecoderState.
class ModelSet {
public:
    ModelSet() {
        for (auto &colour : runModels)
            for (SmallDecodingModel *&model : colour)
                model = newSmall();
        repeatModel = newSmall();
        nibbleModel = newSmall();
        for (SmallDecodingModel *&model : splitModels)
            model = newSmall();
        for (PairDecodingModel *&model : pairModels) {
            model = new PairDecodingModel;
            initPairModel(*model);
        }
    }
    ~ModelSet() {
        for (auto &colour : runModels)
            for (SmallDecodingModel *model : colour)
                delete model;
        delete repeatModel;
        delete nibbleModel;
        for (SmallDecodingModel *model : splitModels)
            delete model;
        for (PairDecodingModel *model : pairModels)
            delete model;
    }
    ModelSet(const ModelSet &) = delete;
    ModelSet &operator=(const ModelSet &) = delete;

    void wireInto(DecoderState &state) const {
        for (int c = 0; c < 2; ++c)
            for (int l = 0; l < RUN_LEVELS; ++l)
                state.runModels[c][l] = runModels[c][l];
        state.repeatModel = repeatModel;
        state.nibbleModel = nibbleModel;
        for (int i = 0; i < 4; ++i)
            state.splitModels[i] = splitModels[i];
        for (int i = 0; i < 12; ++i)
            state.pairModels[i] = pairModels[i];
    }

    SmallDecodingModel *runModels[2][RUN_LEVELS];
    SmallDecodingModel *repeatModel;
    SmallDecodingModel *nibbleModel;
    SmallDecodingModel *splitModels[4]; // first-mode of context 0, of 8, second-mode of 0, of 8
    PairDecodingModel *pairModels[12];

private:
    static SmallDecodingModel *newSmall() {
        auto *model = new SmallDecodingModel;
        initSmallModel(*model);
        return model;
    }
};

struct DecoderOptions {
    int32_t inputSize = 4096;
    uint8_t flagsByte = 0;
    uint32_t pairMode = 2;
};

class TestDecoder {
public:
    explicit TestDecoder(const std::vector<uint8_t> &stream, DecoderOptions options = {})
        : buffer_(static_cast<size_t>(options.inputSize > 0 ? options.inputSize : 1), 0) {
        InstrumentedKernel::reset();
        std::vector<uint8_t> file(TEST_HEADER_SIZE + stream.size(), 0xEE);
        for (size_t i = 0; i < stream.size(); ++i)
            file[TEST_HEADER_SIZE + i] = stream[i];
        InstrumentedKernel::addFile("stream.zorb", file);
        handle_ = InstrumentedKernel::openForHost("stream.zorb");
        (void)hostSeek(handle_, TEST_HEADER_SIZE, HOST_SEEK_SET);

        state = DecoderState{};
        state.inputBuffer = buffer_.data();
        state.inputSize = options.inputSize;
        state.fileHandle = handle_;
        state.level2EscapeBits = level2EscapeBitsFor(options.flagsByte);
        state.pairMode = options.pairMode;
        models_.wireInto(state);
        resetModeStream(state);
        resetBitReader(state);
    }
    TestDecoder(const TestDecoder &) = delete;
    TestDecoder &operator=(const TestDecoder &) = delete;

    // Bits taken from the stream so far (inputSize > 0).
    int64_t bitsConsumed() const {
        const int64_t reads = InstrumentedKernel::counts().reads;
        if (reads == 0)
            return 0;
        const int64_t bitInByte = 8 - std::countr_zero(static_cast<unsigned>(state.bitMask));
        return (reads - 1) * state.inputSize * 8 + int64_t{state.bytePos} * 8 + bitInByte;
    }

    const ModelSet &models() const { return models_; }

    DecoderState state;

private:
    std::vector<uint8_t> buffer_;
    ModelSet models_;
    int32_t handle_ = -1;
};

} // namespace zorb::testing

#endif
