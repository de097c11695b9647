// The symbol streams of a decode, for tests: all 24 models allocated and in
// their initial state, the mode stream at its start values and the bit
// reader reset on an in-memory file of the instrumented kernel whose
// bitstream is the given bytes (after a 24-byte header). The instrumented
// kernel is global, so one TestDecoder at a time.
#ifndef ZORB_TESTS_DECODER_FIXTURE_H
#define ZORB_TESTS_DECODER_FIXTURE_H

#include <bit>
#include <type_traits>
#include <cstdint>
#include <vector>

#include "codec/adaptive_model.h"
#include "codec/bit_reader.h"
#include "codec/model_set.h"
#include "codec/pair_mode.h"
#include "codec/symbol_streams.h"
#include "instrumented_kernel.h"
#include "zorbkern.h"

namespace zorb::testing {

inline constexpr int32_t TEST_HEADER_SIZE = 24;

// The 24 models of a decode, owned here, wired into SymbolStreams.
class ModelSet : public DecoderModels {
public:
    ModelSet() {
        forEachModel(static_cast<DecoderModels &>(*this), [](auto *&model) {
            model = new std::remove_reference_t<decltype(*model)>;
            initDecodingModel(*model);
        });
    }
    ~ModelSet() {
        forEachModel(static_cast<DecoderModels &>(*this), [](auto *model) { delete model; });
    }
    ModelSet(const ModelSet &) = delete;
    ModelSet &operator=(const ModelSet &) = delete;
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

        streams = SymbolStreams{};
        streams.reader.inputBuffer = buffer_.data();
        streams.reader.inputSize = options.inputSize;
        streams.reader.fileHandle = handle_;
        streams.level2EscapeBits = level2EscapeBitsFor(options.flagsByte);
        streams.models = models_;
        pairMode = options.pairMode;
        resetModeStream(streams.modes);
        resetBitReader(streams.reader);
    }
    TestDecoder(const TestDecoder &) = delete;
    TestDecoder &operator=(const TestDecoder &) = delete;

    // Bits taken from the stream so far (inputSize > 0).
    int64_t bitsConsumed() const {
        const int64_t reads = InstrumentedKernel::counts().reads;
        if (reads == 0)
            return 0;
        const BitReader &reader = streams.reader;
        return (reads - 1) * reader.inputSize * 8 + reader.bitPos;
    }

    const ModelSet &models() const { return models_; }
    // The end-of-row rule of the options' pairMode, as decodeRow takes it.
    bool endOfRowRule() const { return endOfRowHandBack(pairMode); }

    SymbolStreams streams;
    uint32_t pairMode = 2;

private:
    std::vector<uint8_t> buffer_;
    ModelSet models_;
    int32_t handle_ = -1;
};

} // namespace zorb::testing

#endif
