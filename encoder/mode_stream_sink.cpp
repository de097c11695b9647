#include "encoder/mode_stream_sink.h"

#include "codec/modes.h"
#include "codec/run_split.h"

namespace zorb {

ModeStreamSink::ModeStreamSink(std::vector<uint8_t> &out, int32_t level2EscapeBits, bool groupV0Runs)
    : writer_(out), models_(std::make_unique<EncoderModels>()), level2EscapeBits_(level2EscapeBits),
      maxRun_(maxRunLength(level2EscapeBits)), groupV0Runs_(groupV0Runs) {
    initEncoderModels(*models_);
    resetModeStream(stream_);
}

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

// A mode the row decoder can take, with runs the three levels can code;
// the error is worded out of line, the test is on every event.
bool ModeStreamSink::checkEvent(const StreamEvent &event, std::string &error) const {
    const bool runsFit = event.mode != HORIZONTAL || (event.run1 >= 0 && event.run1 <= maxRun_ &&
                                                      event.run2 >= 0 && event.run2 <= maxRun_);
    if (event.mode >= 0 && event.mode <= PASS && runsFit) [[likely]]
        return true;
    describeBadEvent(event, error);
    return false;
}

void ModeStreamSink::describeBadEvent(const StreamEvent &event, std::string &error) const {
    if (event.mode < 0 || event.mode > PASS) {
        error = "mode " + std::to_string(event.mode) + " cannot be delivered to a row";
        return;
    }
    error = "a run of " + std::to_string(event.run1 > maxRun_ || event.run1 < 0 ? event.run1 : event.run2) +
            " pixels is longer than the longest codable run of " + std::to_string(maxRun_);
}

// Turns the mode events before end into the stream's symbols: a V0_RUN for
// an event that starts one, nothing for the V0 modes it owes or for a
// hand-back, the mode itself otherwise.
bool ModeStreamSink::collectSymbols(size_t end, std::string &error) {
    for (; collected_ < end; ++collected_) {
        const size_t i = collected_;
        const StreamEvent &event = events_[i];
        if (event.kind != StreamEvent::Kind::mode)
            continue;
        if (!checkEvent(event, error))
            return false;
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
        if (!writeModeRequest(event, complete))
            return; // the pair's second symbol has not come yet
        if (event.mode == HORIZONTAL) {
            writeRunLength(writer_, *models_, event.colour, static_cast<uint32_t>(event.run1), level2EscapeBits_);
            writeRunLength(writer_, *models_, 1 - event.colour, static_cast<uint32_t>(event.run2),
                           level2EscapeBits_);
        }
    }
}

// The bits of one request for a mode, where the decoder reads them. False,
// with nothing changed, when a new pair needs a symbol not yet planned.
bool ModeStreamSink::writeModeRequest(const StreamEvent &event, bool complete) {
    // A V0_RUN never owes modes across a hand-back (collectSymbols), so the
    // step takes this hand-back at once.
    if (event.deferred)
        handBackMode(stream_, event.mode);
    switch (nextModeSource(stream_)) {
    case ModeSource::owedV0:
    case ModeSource::handedBack:
        return true;
    case ModeSource::pendingSecond:
        break;
    case ModeSource::newPair: {
        if (next_ + 1 >= symbols_.size() && !complete)
            return false;
        const int32_t context = stream_.secondMode;
        const int32_t first = symbols_[next_].symbol;
        const int32_t second = next_ + 1 < symbols_.size() ? symbols_[next_ + 1].symbol
                                                           : cheapestFillerSecond(*models_, context, first);
        writeModePair(writer_, *models_, context, first, second);
        beginPair(stream_, second);
        break;
    }
    }
    if (symbols_[next_++].symbol == V0_RUN) {
        writeV0RunCount(writer_, *models_, event.v0RunCount);
        beginV0Run(stream_, event.v0RunCount);
    }
    return true;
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
