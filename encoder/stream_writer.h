// The mode stream as the decoder reads it, written from a plan of the modes
// it is to deliver. Modes are paired by context, a V0_RUN stands for a
// counted run of V0 modes, a mode handed back at the end of a row comes
// again without bits, and pair flag bits stand at each pair start, possibly
// between the two modes of a pair.
#ifndef ZORB_ENCODER_STREAM_WRITER_H
#define ZORB_ENCODER_STREAM_WRITER_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "codec/adaptive_model.h"
#include "encoder/bit_writer.h"
#include "filter/decoder_state.h"

namespace zorb {

// One step of the decoder's requests: a pair flag bit, or a mode delivered
// to the row decoder (with its runs when it is HORIZONTAL).
struct StreamEvent {
    enum class Kind : uint8_t { pairFlag, mode };
    Kind kind = Kind::mode;
    uint8_t flag = 0;       // pairFlag: the bit
    bool deferred = false;  // mode: the hand-back of the row before; no bits
    int8_t colour = 1;      // mode: the row's colour when it is delivered
    int8_t mode = V0;       // mode: 0 (VR4) to 10 (PASS)
    uint8_t v0RunCount = 0; // on a V0: starts a V0_RUN of this many V0 modes (1 to 63)
    int32_t run1 = 0;       // HORIZONTAL: run of `colour`
    int32_t run2 = 0;       // HORIZONTAL: run of the other colour; 0 = to the end of the row

    static StreamEvent pairFlagBit(uint8_t bit) {
        StreamEvent event;
        event.kind = Kind::pairFlag;
        event.flag = bit;
        return event;
    }
    static StreamEvent vertical(int32_t mode, int8_t colour) {
        StreamEvent event;
        event.mode = static_cast<int8_t>(mode);
        event.colour = colour;
        return event;
    }
    static StreamEvent horizontal(int8_t colour, int32_t run1, int32_t run2) {
        StreamEvent event;
        event.mode = HORIZONTAL;
        event.colour = colour;
        event.run1 = run1;
        event.run2 = run2;
        return event;
    }
};

inline constexpr int32_t MAX_V0_RUN_COUNT = 63;

// The longest run the three run models can code.
inline int32_t maxRunLength(int32_t level2EscapeBits) { return level2EscapeBits == 6 ? 32767 : 4095; }

// The 24 models, in the state the decoder has them at the same point.
struct ModelSet {
    SmallModel runModels[2][RUN_LEVELS];
    SmallModel repeatModel;
    SmallModel nibbleModel;
    SmallModel splitModels[4];
    PairModel pairModels[12];

    ModelSet();
};

// Writes the bits of events after the header. Returns false with one
// sentence in error when an event cannot be coded.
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
    void writeEvents(bool complete);
    void dropWritten();
    int32_t fillerSecond(int32_t context, int32_t first) const;
    void writePair(int32_t context, int32_t first, int32_t second);
    void writeRun(int32_t colour, int32_t run);

    BitWriter writer_;
    std::unique_ptr<ModelSet> models_;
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
    // The decoder's mode-stream state as the writer replays it.
    size_t written_ = 0, next_ = 0;
    int32_t repeatCount_ = 0, secondMode_ = V0;
    bool secondPending_ = false;
};

// The 24-byte file header.
std::vector<uint8_t> makeFileHeader(uint16_t width, uint16_t height, uint8_t flagsByte,
                                    uint16_t pairMode);

} // namespace zorb

#endif
