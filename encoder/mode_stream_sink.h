// The mode stream as the decoder reads it, written from a plan of the modes
// it is to deliver. Modes are paired by context, a V0_RUN stands for a
// counted run of V0 modes, a mode handed back at the end of a row comes
// again without bits, and pair flag bits stand at each pair start, possibly
// between the two modes of a pair. The writer replays the decoder's
// requests through the same step (nextModeSource) and writes each bit
// where the decoder reads it.
#ifndef ZORB_ENCODER_MODE_STREAM_SINK_H
#define ZORB_ENCODER_MODE_STREAM_SINK_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "codec/mode_stream.h"
#include "encoder/bit_writer.h"
#include "encoder/stream_event.h"
#include "encoder/symbol_coding.h"

namespace zorb {

// Writes the bits of events after what out holds. Returns false with one
// sentence in error when an event cannot be coded; out is then as before.
bool writeModeStream(const std::vector<StreamEvent> &events, int32_t level2EscapeBits,
                     std::vector<uint8_t> &out, std::string &error);

// The same, for events that come a few rows at a time: bits are written as
// far as the events so far decide them (a mode pair needs its second mode, a
// run of V0 modes its end). With groupV0Runs, V0 modes not marked as V0_RUNs
// are grouped as they come: every run of two or more, in V0_RUNs of up to 63.
// After a false result the sink takes nothing more; out then holds a partial
// stream.
class ModeStreamSink {
public:
    // level2EscapeBits is 3 or 6.
    ModeStreamSink(std::vector<uint8_t> &out, int32_t level2EscapeBits, bool groupV0Runs);

    bool add(const StreamEvent *events, size_t count, std::string &error);
    // The last events have come: writes the rest and pads the last byte.
    bool finish(std::string &error);

private:
    struct Symbol {
        size_t event;   // the event that delivers it
        int32_t symbol; // 0 to 11
    };

    size_t groupRuns(bool complete);
    bool collectSymbols(size_t end, std::string &error);
    bool checkEvent(const StreamEvent &event, std::string &error) const;
    [[gnu::cold, gnu::noinline]] void describeBadEvent(const StreamEvent &event, std::string &error) const;
    void writeEvents(bool complete);
    bool writeModeRequest(const StreamEvent &event, bool complete);
    void dropWritten();

    BitWriter writer_;
    std::unique_ptr<EncoderModels> models_;
    int32_t level2EscapeBits_;
    int32_t maxRun_;
    bool groupV0Runs_;
    std::vector<StreamEvent> events_;
    std::vector<Symbol> symbols_;
    // V0 grouping: the events scanned, and the open run (its first V0, its length).
    size_t grouped_ = 0, runStart_ = 0;
    int32_t runLength_ = 0;
    // Symbols: the events turned into symbols, and the V0 modes a V0_RUN still owes.
    size_t collected_ = 0;
    int32_t owed_ = 0;
    // The events written, the next symbol, and the decoder's mode stream as
    // the writer replays it.
    size_t written_ = 0, next_ = 0;
    ModeStream stream_{};
};

} // namespace zorb

#endif
