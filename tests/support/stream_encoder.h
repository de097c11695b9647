// A test-only writer of the mode stream, with its own set of the 24 models
// kept in lockstep with the decoder's. Values are written in the order the
// decoder reads them: a pair when its first mode is asked for, a V0_RUN
// count when the V0_RUN is delivered, the runs of a HORIZONTAL when the
// line decoder applies it, a flag bit at the start of a pair of rows.
#ifndef ZORB_TESTS_STREAM_ENCODER_H
#define ZORB_TESTS_STREAM_ENCODER_H

#include <cstdint>
#include <vector>

#include "bit_writer.h"
#include "decoder_fixture.h"
#include "model_inspection.h"

namespace zorb::testing {

class StreamEncoder {
public:
    explicit StreamEncoder(uint8_t flagsByte = 0)
        : level2Bits_((flagsByte & 0xC0) == 0 ? 3 : 6) {}

    // A mode pair, coded in the context of the previous pair's second mode.
    void pair(int32_t first, int32_t second) {
        if (context == 0 || context == 8) {
            const int32_t which = context == 8 ? 1 : 0;
            encodeSymbol(*models.splitModels[which], first, bits, 4);
            encodeSymbol(*models.splitModels[which + 2], second, bits, 4);
        } else {
            const int32_t value = first * 16 + second;
            encodeSymbol(*models.pairModels[context], value, bits, [&] {
                encodeSymbol(*models.nibbleModel, value >> 4, bits, 4);
                encodeSymbol(*models.nibbleModel, value & 15, bits, 4);
            });
        }
        context = second;
    }

    // The count of a V0_RUN.
    void repeatCount(int32_t count) { encodeSymbol(*models.repeatModel, count, bits, 6); }

    // A run length of the colour, split into its model symbols.
    void run(int32_t colour, int32_t length) {
        if (length < 32) {
            runPieces(colour, {length});
            return;
        }
        const int32_t v = 32 + (length & 31);
        const int32_t h = length >> 5;
        if (h < 16)
            runPieces(colour, {v, h});
        else
            runPieces(colour, {v, 16 + (h & 15), h >> 4});
    }

    // The model symbols of one run: level 0, then 1 and 2 when given.
    void runPieces(int32_t colour, const std::vector<int32_t> &pieces) {
        const int32_t escapeBits[3] = {6, 5, level2Bits_};
        for (size_t level = 0; level < pieces.size(); ++level)
            encodeSymbol(*models.runModels[colour][level], pieces[level], bits, escapeBits[level]);
    }

    // The two runs of a HORIZONTAL met in the given colour.
    void horizontal(int32_t colour, int32_t first, int32_t second) {
        run(colour, first);
        run(1 - colour, second);
    }

    void flag(int32_t value) { bits.bit(value); }

    // The ESCAPE of a SmallModel followed by raw bits, without adding the
    // value: how an escape that brings an already known symbol looks.
    void rawEscape(SmallModel &model, uint32_t value, int32_t rawBits) {
        bits.code(codeOf(model, SmallModel::ESCAPE));
        bits.bits(value, rawBits);
    }

    // The ESCAPE of the current context's pair model and two nibbles,
    // without adding the value (for values that cannot join the model).
    void rawPairEscape(int32_t firstNibble, int32_t secondNibble) {
        bits.code(codeOf(*models.pairModels[context], PairModel::ESCAPE));
        encodeSymbol(*models.nibbleModel, firstNibble, bits, 4);
        encodeSymbol(*models.nibbleModel, secondNibble, bits, 4);
    }

    std::vector<uint8_t> bytes() const { return bits.bytes(); }

    BitWriter bits;
    ModelSet models;
    int32_t context = 4; // the first pair is coded in the context of V0

private:
    int32_t level2Bits_;
};

} // namespace zorb::testing

#endif
