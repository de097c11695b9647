#include "encoder/stream_writer.h"

#include <cstring>

#include "codec/symbol_streams.h"
#include "encoder/model_coding.h"
#include "filter/file_header.h"

namespace zorb {

ModelSet::ModelSet() {
    for (auto &colour : runModels)
        for (SmallModel &model : colour)
            initSmallModel(model);
    initSmallModel(repeatModel);
    initSmallModel(nibbleModel);
    for (SmallModel &model : splitModels)
        initSmallModel(model);
    for (PairModel &model : pairModels)
        initPairModel(model);
}

std::vector<uint8_t> makeFileHeader(uint16_t width, uint16_t height, uint8_t flagsByte,
                                    uint16_t pairMode) {
    std::vector<uint8_t> header(HEADER_SIZE, 0);
    std::memcpy(header.data(), HEADER_MAGIC, sizeof HEADER_MAGIC);
    header[HEADER_WIDTH_OFFSET] = static_cast<uint8_t>(width);
    header[HEADER_WIDTH_OFFSET + 1] = static_cast<uint8_t>(width >> 8);
    header[HEADER_HEIGHT_OFFSET] = static_cast<uint8_t>(height);
    header[HEADER_HEIGHT_OFFSET + 1] = static_cast<uint8_t>(height >> 8);
    header[HEADER_KIND_OFFSET] = HEADER_KIND;
    header[HEADER_FLAGS_OFFSET] = flagsByte;
    header[HEADER_PAIR_MODE_OFFSET] = static_cast<uint8_t>(pairMode);
    header[HEADER_PAIR_MODE_OFFSET + 1] = static_cast<uint8_t>(pairMode >> 8);
    return header;
}

namespace {

class ModeStreamWriter {
public:
    ModeStreamWriter(std::vector<uint8_t> &out, int32_t level2EscapeBits)
        : writer_(out), models_(std::make_unique<ModelSet>()), level2EscapeBits_(level2EscapeBits),
          maxRun_(maxRunLength(level2EscapeBits)) {}

    bool write(const std::vector<StreamEvent> &events, std::string &error);

private:
    struct Symbol {
        size_t event;   // the event that delivers it
        int32_t symbol; // 0 to 11
    };

    bool collectSymbols(const std::vector<StreamEvent> &events, std::string &error);
    int32_t fillerSecond(int32_t context, int32_t first) const;
    void writePair(int32_t context, int32_t first, int32_t second);
    void writeRun(int32_t colour, int32_t run);

    BitWriter writer_;
    std::unique_ptr<ModelSet> models_;
    int32_t level2EscapeBits_;
    int32_t maxRun_;
    std::vector<Symbol> symbols_;
};

bool ModeStreamWriter::collectSymbols(const std::vector<StreamEvent> &events, std::string &error) {
    symbols_.reserve(events.size());
    int32_t owed = 0;
    for (size_t i = 0; i < events.size(); ++i) {
        const StreamEvent &event = events[i];
        if (event.kind != StreamEvent::Kind::mode)
            continue;
        if (event.mode < 0 || event.mode > PASS) {
            error = "mode " + std::to_string(event.mode) + " cannot be delivered to a row";
            return false;
        }
        if (event.mode == HORIZONTAL &&
            (event.run1 < 0 || event.run1 > maxRun_ || event.run2 < 0 || event.run2 > maxRun_)) {
            error = "a run of " + std::to_string(event.run1 > maxRun_ || event.run1 < 0 ? event.run1 : event.run2) +
                    " pixels is longer than the longest codable run of " + std::to_string(maxRun_);
            return false;
        }
        if (owed > 0) {
            if (event.mode != V0 || event.deferred || event.v0RunCount != 0) {
                error = "a mode other than V0 is planned while a V0_RUN still owes V0 modes";
                return false;
            }
            --owed;
            continue;
        }
        if (event.deferred)
            continue;
        if (event.v0RunCount != 0) {
            if (event.mode != V0 || event.v0RunCount < 1 || event.v0RunCount > MAX_V0_RUN_COUNT) {
                error = "a V0_RUN must start at a V0 and count 1 to 63 modes";
                return false;
            }
            symbols_.push_back({i, V0_RUN});
            owed = event.v0RunCount - 1;
        } else {
            symbols_.push_back({i, event.mode});
        }
    }
    return true;
}

// The cheapest second mode to complete the last pair, which is never delivered.
int32_t ModeStreamWriter::fillerSecond(int32_t context, int32_t first) const {
    int32_t best = V0;
    int32_t bestLength = 1 << 30;
    for (int32_t second = 0; second <= V0_RUN; ++second) {
        int32_t length;
        if (isSplitContext(context)) {
            const SmallModel &model = models_->splitModels[splitModelIndex(context, true)];
            if (model.leafIndex[second] == -1)
                continue;
            length = codeLength(model, second);
        } else {
            const PairModel &model = models_->pairModels[context];
            if (model.leafIndex[first * 16 + second] == -1)
                continue;
            length = codeLength(model, first * 16 + second);
        }
        if (length < bestLength) {
            bestLength = length;
            best = second;
        }
    }
    return best;
}

void ModeStreamWriter::writePair(int32_t context, int32_t first, int32_t second) {
    if (isSplitContext(context)) {
        encodeSmallSymbol(writer_, models_->splitModels[splitModelIndex(context, false)], first,
                          SPLIT_ESCAPE_BITS);
        encodeSmallSymbol(writer_, models_->splitModels[splitModelIndex(context, true)], second,
                          SPLIT_ESCAPE_BITS);
        return;
    }
    encodeSymbol(writer_, models_->pairModels[context], first * 16 + second, [&] {
        encodeSmallSymbol(writer_, models_->nibbleModel, first, NIBBLE_ESCAPE_BITS);
        encodeSmallSymbol(writer_, models_->nibbleModel, second, NIBBLE_ESCAPE_BITS);
    });
}

// Up to three pieces: v (level 0), u (level 1), w (level 2).
void ModeStreamWriter::writeRun(int32_t colour, int32_t run) {
    SmallModel *models = models_->runModels[colour];
    if (run < 32) {
        encodeSmallSymbol(writer_, models[0], run, RUN_ESCAPE_BITS[0]);
        return;
    }
    encodeSmallSymbol(writer_, models[0], 32 + (run & 31), RUN_ESCAPE_BITS[0]);
    const int32_t high = run >> 5;
    if (high < 16) {
        encodeSmallSymbol(writer_, models[1], high, RUN_ESCAPE_BITS[1]);
        return;
    }
    encodeSmallSymbol(writer_, models[1], 16 + (high & 15), RUN_ESCAPE_BITS[1]);
    encodeSmallSymbol(writer_, models[2], high >> 4, level2EscapeBits_);
}

// Replays the decoder's requests: each mode event is one call of the
// decoder's next-mode step, and bits are written where it reads them.
bool ModeStreamWriter::write(const std::vector<StreamEvent> &events, std::string &error) {
    if (!collectSymbols(events, error))
        return false;
    int32_t repeatCount = 0;
    bool secondPending = false;
    int32_t secondMode = V0;
    size_t next = 0; // the next symbol to be delivered
    for (size_t i = 0; i < events.size(); ++i) {
        const StreamEvent &event = events[i];
        if (event.kind == StreamEvent::Kind::pairFlag) {
            writer_.writeBit(event.flag);
            continue;
        }
        if (repeatCount != 0) {
            --repeatCount;
        } else if (!event.deferred) {
            const int32_t symbol = symbols_[next].symbol;
            if (secondPending) {
                secondPending = false;
            } else {
                const int32_t second =
                    next + 1 < symbols_.size() ? symbols_[next + 1].symbol : fillerSecond(secondMode, symbol);
                writePair(secondMode, symbol, second);
                secondMode = second;
                secondPending = true;
            }
            ++next;
            if (symbol == V0_RUN) {
                encodeSmallSymbol(writer_, models_->repeatModel, event.v0RunCount, REPEAT_ESCAPE_BITS);
                repeatCount = event.v0RunCount - 1;
            }
        }
        if (event.mode == HORIZONTAL) {
            writeRun(event.colour, event.run1);
            writeRun(1 - event.colour, event.run2);
        }
    }
    writer_.finish();
    return true;
}

} // namespace

bool writeModeStream(const std::vector<StreamEvent> &events, int32_t level2EscapeBits,
                     std::vector<uint8_t> &out, std::string &error) {
    if (level2EscapeBits != 3 && level2EscapeBits != 6) {
        error = "the level-2 escape width must be 3 or 6 bits";
        return false;
    }
    // Written straight after what out holds, which is restored on failure.
    const size_t start = out.size();
    out.reserve(start + events.size());
    ModeStreamWriter writer(out, level2EscapeBits);
    if (!writer.write(events, error)) {
        out.resize(start);
        return false;
    }
    return true;
}

} // namespace zorb
