// Writes bitstreams symbol by symbol with the decoder's own models, for
// tests that need streams no encoder would write: floods of one mode,
// modes that do not move a0, counts of 0, escapes of symbols already known.
// The caller writes the symbols in the order the decoder asks for them
// (pair, then the runs of a HORIZONTAL or the count of a V0_RUN when that
// mode is delivered, flag bits at pair starts).
#ifndef ZORB_TESTS_SYMBOL_WRITER_H
#define ZORB_TESTS_SYMBOL_WRITER_H

#include <cstdint>
#include <memory>
#include <vector>

#include "codec/adaptive_model.h"

namespace zorb::testing {

class SymbolWriter {
public:
    explicit SymbolWriter(int32_t level2EscapeBits = 3);
    ~SymbolWriter();

    // A mode pair in the context that the previous pair's second mode set
    // (a pair model's value, first * 16 + second, is below 188).
    void pair(int32_t first, int32_t second);
    // The count of a V0_RUN, from the repeat model.
    void repeatCount(int32_t count);
    // One run length of the given colour (0 or 1), from up to three symbols.
    void run(int32_t colour, int32_t length);
    // Raw bits, the first one most significant (a pair flag is one bit).
    void raw(uint32_t value, int32_t count);

    // A pair whose escape brings the raw value of a pair model's symbol
    // (first * 16 + second) even when the model knows it already, or a value
    // above 187; the decoder must refuse both.
    void pairByEscape(int32_t value);

    // The bits so far, padded with 0-bits to whole bytes.
    std::vector<uint8_t> bytes() const;
    size_t bitCount() const { return bits_.size(); }

private:
    template <int32_t N>
    void emitPath(const AdaptiveModel<N> &model, int32_t node);
    void small(SmallModel &model, int32_t symbol, int32_t escapeBits);

    struct Models;
    std::unique_ptr<Models> models_;
    int32_t context_ = 4;
    int32_t level2EscapeBits_;
    std::vector<uint8_t> bits_;
};

// A file: the 24-byte header ("ZORB", 12 zero bytes, width, height, kind 1,
// flagsByte, pairMode) followed by the stream.
std::vector<uint8_t> zorbFile(uint16_t width, uint16_t height, uint8_t flagsByte, uint16_t pairMode,
                              const std::vector<uint8_t> &stream);

} // namespace zorb::testing

#endif
