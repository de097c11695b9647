/*
 * Turns mode pairs, counts and run lengths into bits. Apart from raw bits, a symbol goes out as
 * the path to its leaf in an adaptive model, and the model is updated after that, so its tree
 * changes at the same points as the reader's. The second mode of a pair selects the models for the
 * next one, which makes the order of calls part of the result. bits_ holds one bit per element
 * until bytes packs them, and zorbFile puts a header in front.
 */
#include "symbol_writer.h"

#include <algorithm>
#include <cstdlib>

namespace zorb::testing {

struct SymbolWriter::Models {
    SmallModel runModels[2][3];
    SmallModel repeatModel;
    SmallModel nibbleModel;
    SmallModel splitModels[4]; // first of context 0, first of 8, second of 0, second of 8
    PairModel pairModels[12];
};

// Every model is set up before the first symbol, because small and pair look up the leaf of ESCAPE
// for a symbol not yet known.
SymbolWriter::SymbolWriter(int32_t level2EscapeBits)
    : models_(std::make_unique<Models>()), level2EscapeBits_(level2EscapeBits) {
    for (auto &colour : models_->runModels)
        for (SmallModel &model : colour)
            initSmallModel(model);
    initSmallModel(models_->repeatModel);
    initSmallModel(models_->nibbleModel);
    for (SmallModel &model : models_->splitModels)
        initSmallModel(model);
    for (PairModel &model : models_->pairModels)
        initPairModel(model);
}

// Models is complete only in this file, and unique_ptr needs the complete type to delete it.
SymbolWriter::~SymbolWriter() = default;

template <int32_t N>
void SymbolWriter::emitPath(const AdaptiveModel<N> &model, int32_t node) {
    std::vector<uint8_t> path;
    // The walk climbs from the leaf to the root, node 0, so the branches come out last first and
    // are inserted in reverse. Siblings are adjacent: a node at child gives 0, one at child + 1
    // gives 1.
    for (int32_t x = node; x != 0;) {
        const int32_t parent = model.nodes[x].parent;
        path.push_back(static_cast<uint8_t>(x - model.nodes[parent].child));
        x = parent;
    }
    bits_.insert(bits_.end(), path.rbegin(), path.rend());
}

void SymbolWriter::raw(uint32_t value, int32_t count) {
    for (int32_t i = count - 1; i >= 0; --i)
        bits_.push_back(static_cast<uint8_t>((value >> i) & 1));
}

void SymbolWriter::small(SmallModel &model, int32_t symbol, int32_t escapeBits) {
    // Either path must be taken from the tree as it stands before addSymbol and updateModel change
    // it, since a reader still has that tree when it meets these bits.
    if (model.leafIndex[symbol] < 0) {
        emitPath(model, model.leafIndex[SmallModel::ESCAPE]);
        raw(static_cast<uint32_t>(symbol), escapeBits);
        addSymbol(model, symbol);
    } else {
        emitPath(model, model.leafIndex[symbol]);
    }
    updateModel(model, symbol);
}

void SymbolWriter::pair(int32_t first, int32_t second) {
    if (context_ > 11)
        std::abort(); // the previous pair's second mode was invalid: no context follows it
    if (context_ == 0 || context_ == 8) {
        const int32_t index = context_ == 8 ? 1 : 0;
        small(models_->splitModels[index], first, 4);
        small(models_->splitModels[index + 2], second, 4);
    } else {
        PairModel &model = models_->pairModels[context_];
        const int32_t value = first * 16 + second;
        // The pair (11, 11) gives 187 and still fits; (11, 12) gives 188, which is END.
        if (value < 0 || value >= PairModel::END)
            std::abort(); // no pair model holds it: write it with pairByEscape

        if (model.leafIndex[value] < 0) {
            emitPath(model, model.leafIndex[PairModel::ESCAPE]);
            small(models_->nibbleModel, first, 4);
            small(models_->nibbleModel, second, 4);
            addSymbol(model, value);
        } else {
            emitPath(model, model.leafIndex[value]);
        }
        updateModel(model, value);
    }
    context_ = second;
}

// Neither the pair model nor context_ moves here, though nibbleModel does. The value 188 goes out
// as the nibbles 11 and 12.
void SymbolWriter::pairByEscape(int32_t value) {
    PairModel &model = models_->pairModels[context_];
    emitPath(model, model.leafIndex[PairModel::ESCAPE]);
    small(models_->nibbleModel, value >> 4, 4);
    small(models_->nibbleModel, value & 15, 4);
}

void SymbolWriter::repeatCount(int32_t count) { small(models_->repeatModel, count, 6); }

// Length 1000 becomes 40 (32 + 8) at level 0; high is then 31, which gives 31 (16 + 15) at level 1
// and 1 at level 2: 8 + 15 * 32 + 1 * 512. With 3 escape bits the level 2 symbol must stay below
// 8, so lengths reach 4095.
void SymbolWriter::run(int32_t colour, int32_t length) {
    SmallModel *levels = models_->runModels[colour];
    if (length < 32) {
        small(levels[0], length, 6);
        return;
    }
    small(levels[0], 32 + (length & 31), 6);
    const int32_t high = length >> 5;
    if (high < 16) {
        small(levels[1], high, 5);
        return;
    }
    small(levels[1], 16 + (high & 15), 5);
    small(levels[2], high >> 4, level2EscapeBits_);
}

std::vector<uint8_t> SymbolWriter::bytes() const {
    std::vector<uint8_t> out((bits_.size() + 7) / 8, 0);
    for (size_t i = 0; i < bits_.size(); ++i)
        if (bits_[i])
            out[i / 8] = static_cast<uint8_t>(out[i / 8] | (0x80 >> (i % 8)));
    return out;
}

std::vector<uint8_t> zorbFile(uint16_t width, uint16_t height, uint8_t flagsByte, uint16_t pairMode,
                              const std::vector<uint8_t> &stream) {
    // The 24-byte header laid out in place: magic, 12 unused bytes, width,
    // height, kind, flags and pair mode (little-endian).
    std::vector<uint8_t> file(24 + stream.size(), 0);
    const uint8_t magic[4] = {'Z', 'O', 'R', 'B'};
    std::copy(magic, magic + 4, file.begin());
    file[16] = static_cast<uint8_t>(width);
    file[17] = static_cast<uint8_t>(width >> 8);
    file[18] = static_cast<uint8_t>(height);
    file[19] = static_cast<uint8_t>(height >> 8);
    file[20] = 1;
    file[21] = flagsByte;
    file[22] = static_cast<uint8_t>(pairMode);
    file[23] = static_cast<uint8_t>(pairMode >> 8);
    std::copy(stream.begin(), stream.end(), file.begin() + 24);
    return file;
}

} // namespace zorb::testing
