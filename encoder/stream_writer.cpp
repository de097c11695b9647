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

ModeStreamSink::ModeStreamSink(std::vector<uint8_t> &out, int32_t level2EscapeBits, bool groupV0Runs)
    : writer_(out), models_(std::make_unique<ModelSet>()), level2EscapeBits_(level2EscapeBits),
      maxRun_(maxRunLength(level2EscapeBits)), groupV0Runs_(groupV0Runs) {}

bool ModeStreamSink::add(const StreamEvent *events, size_t count, std::string &error) {
    events_.insert(events_.end(), events, events + count);
    if (!collectSymbols(groupRuns(false), error))
        return false;
    writeEvents(false);
    dropWritten();
    return true;
}

// Forgets the events and symbols whose bits are written, so that the sink
// holds only what the stream has not decided yet (an open run of V0 modes,
// a pair waiting for its second mode) whatever the image's size. Done once
// the written part is the larger, so each event is moved at most once.
void ModeStreamSink::dropWritten() {
    if (written_ < 4096 || 2 * written_ < events_.size())
        return;
    // Every index into events_ is at or past written_: groupRuns' open run
    // starts after the last collected event, which is after the last written.
    events_.erase(events_.begin(), events_.begin() + static_cast<std::ptrdiff_t>(written_));
    grouped_ -= written_;
    if (runLength_ > 0)
        runStart_ -= written_;
    collected_ -= written_;
    // Symbols before next_ are written; next_ itself may still wait for its pair.
    symbols_.erase(symbols_.begin(), symbols_.begin() + static_cast<std::ptrdiff_t>(next_));
    next_ = 0;
    for (Symbol &symbol : symbols_)
        symbol.event -= written_;
    written_ = 0;
}

bool ModeStreamSink::finish(std::string &error) {
    if (!collectSymbols(groupRuns(true), error))
        return false;
    writeEvents(true);
    writer_.finish();
    return true;
}

// Marks the runs of V0 modes that have ended as V0_RUNs (flag bits in
// between do not end a run; hand-backs do). Returns how many events are
// final: all but an open run.
size_t ModeStreamSink::groupRuns(bool complete) {
    if (!groupV0Runs_)
        return events_.size();
    auto close = [&] {
        if (runLength_ >= 2)
            events_[runStart_].v0RunCount = static_cast<uint8_t>(runLength_);
        runLength_ = 0;
    };
    for (; grouped_ < events_.size(); ++grouped_) {
        const StreamEvent &event = events_[grouped_];
        if (event.kind != StreamEvent::Kind::mode)
            continue;
        if (event.mode == V0 && !event.deferred && event.v0RunCount == 0) {
            if (runLength_++ == 0)
                runStart_ = grouped_;
            if (runLength_ == MAX_V0_RUN_COUNT)
                close();
        } else {
            close();
        }
    }
    if (complete)
        close();
    return runLength_ > 0 ? runStart_ : events_.size();
}

bool ModeStreamSink::collectSymbols(size_t end, std::string &error) {
    for (; collected_ < end; ++collected_) {
        const size_t i = collected_;
        const StreamEvent &event = events_[i];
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
        if (owed_ > 0) {
            if (event.mode != V0 || event.deferred || event.v0RunCount != 0) {
                error = "a mode other than V0 is planned while a V0_RUN still owes V0 modes";
                return false;
            }
            --owed_;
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
            owed_ = event.v0RunCount - 1;
        } else {
            symbols_.push_back({i, event.mode});
        }
    }
    return true;
}

// The cheapest second mode to complete the last pair, which is never delivered.
int32_t ModeStreamSink::fillerSecond(int32_t context, int32_t first) const {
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

void ModeStreamSink::writePair(int32_t context, int32_t first, int32_t second) {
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
void ModeStreamSink::writeRun(int32_t colour, int32_t run) {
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
// decoder's next-mode step, and bits are written where it reads them. A
// pair is written when its first mode is delivered, so it waits for its
// second symbol until the stream is complete.
void ModeStreamSink::writeEvents(bool complete) {
    for (; written_ < collected_; ++written_) {
        const StreamEvent &event = events_[written_];
        if (event.kind == StreamEvent::Kind::pairFlag) {
            writer_.writeBit(event.flag);
            continue;
        }
        if (repeatCount_ != 0) {
            --repeatCount_;
        } else if (!event.deferred) {
            const int32_t symbol = symbols_[next_].symbol;
            if (secondPending_) {
                secondPending_ = false;
            } else {
                if (next_ + 1 >= symbols_.size() && !complete)
                    return; // the pair's second symbol has not come yet
                const int32_t second =
                    next_ + 1 < symbols_.size() ? symbols_[next_ + 1].symbol : fillerSecond(secondMode_, symbol);
                writePair(secondMode_, symbol, second);
                secondMode_ = second;
                secondPending_ = true;
            }
            ++next_;
            if (symbol == V0_RUN) {
                encodeSmallSymbol(writer_, models_->repeatModel, event.v0RunCount, REPEAT_ESCAPE_BITS);
                repeatCount_ = event.v0RunCount - 1;
            }
        }
        if (event.mode == HORIZONTAL) {
            writeRun(event.colour, event.run1);
            writeRun(1 - event.colour, event.run2);
        }
    }
}

bool writeModeStream(const std::vector<StreamEvent> &events, int32_t level2EscapeBits,
                     std::vector<uint8_t> &out, std::string &error) {
    if (level2EscapeBits != 3 && level2EscapeBits != 6) {
        error = "the level-2 escape width must be 3 or 6 bits";
        return false;
    }
    // Written straight after what out holds, which is restored on failure.
    const size_t start = out.size();
    out.reserve(start + events.size());
    ModeStreamSink sink(out, level2EscapeBits, false);
    if (!sink.add(events.data(), events.size(), error) || !sink.finish(error)) {
        out.resize(start);
        return false;
    }
    return true;
}

} // namespace zorb
