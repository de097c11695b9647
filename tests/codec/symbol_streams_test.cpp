// The mode stream and the run lengths: pairs conditioned on the previous
// second mode, split contexts 0 and 8, V0_RUN counts, deferred modes and
// run lengths from up to three model symbols. Streams are written by the
// test encoder over fresh models, in the order the decoder reads them.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "codec/symbol_streams.h"
#include "decoder_fixture.h"
#include "stream_encoder.h"

namespace zorb {
namespace {

using testing::DecoderOptions;
using testing::StreamEncoder;
using testing::TestDecoder;

// One request to the symbol streams and the answer it must give.
struct Call {
    enum Kind { mode, run } kind;
    // Read only for run calls; modeIs and invalidMode leave it at 0.
    int32_t colour;
    // For a mode call this is a mode or MODE_INVALID. For a run call it is a length, with -1 for a
    // run that ends the decode.
    int32_t expected;
};
Call modeIs(int32_t expected) { return {Call::mode, 0, expected}; }
Call runIs(int32_t colour, int32_t expected) { return {Call::run, colour, expected}; }
const Call invalidMode = {Call::mode, 0, MODE_INVALID};

void expectCalls(TestDecoder &decoder, const std::vector<Call> &calls, const std::string &name) {
    for (size_t i = 0; i < calls.size(); ++i) {
        const Call &call = calls[i];
        // Each call draws on the same streams and advances them, so the list must ask for modes
        // and runs in the order the stream holds them.
        const int32_t got = call.kind == Call::mode ? nextModeSymbol(decoder.streams)
                                                    : nextRunLength(decoder.streams, call.colour);
        // A failed ASSERT returns from this helper only; runCases still goes on to its bit count
        // and to the next case.
        ASSERT_EQ(got, call.expected) << name << ", call " << i;
    }
}

// One stream and the answers it must give. Cases that give three initialisers get a flagsByte of
// 0.
struct StreamCase {
    const char *name;
    std::function<void(StreamEncoder &)> write;
    std::vector<Call> calls;
    uint8_t flagsByte = 0;
};

void runCases(const std::vector<StreamCase> &cases) {
    for (const StreamCase &c : cases) {
        // Encoder and decoder must get the same flagsByte, because it sets the width of the raw
        // bits in level 2 run escapes.
        StreamEncoder encoder(c.flagsByte);
        c.write(encoder);
        TestDecoder decoder(encoder.bytes(), DecoderOptions{.flagsByte = c.flagsByte});
        expectCalls(decoder, c.calls, c.name);
        // Right answers alone don't prove the position. This also catches a decoder that reads too
        // far or stops short, including in cases that end in an invalid mode.
        EXPECT_EQ(decoder.bitsConsumed(), static_cast<int64_t>(encoder.bits.size())) << c.name;
    }
}

TEST(ModeStream, FirstPairComesFromContext4AndItsSecondModeReadsNothing) {
    StreamEncoder encoder;
    encoder.pair(VR1, HORIZONTAL); // pair value 57
    // Bit counts are noted between the writes so that the decoder's position can be checked after
    // each call, not just at the end.
    const int64_t pairBits = static_cast<int64_t>(encoder.bits.size());
    encoder.horizontal(1, 5, 7);
    const int64_t runBits = static_cast<int64_t>(encoder.bits.size());
    encoder.pair(V0, PASS); // now in the context of HORIZONTAL
    TestDecoder decoder(encoder.bytes());

    EXPECT_EQ(nextModeSymbol(decoder.streams), VR1);
    EXPECT_EQ(decoder.bitsConsumed(), pairBits);
    // leafIndex is -1 for a symbol the model has not met. The pair value holds the first mode in
    // the high nibble and the second in the low one: 3 * 16 + 9 = 57.
    EXPECT_NE(decoder.streams.models.pairModels[4]->leafIndex[57], -1);
    // This has to run before the next pair is decoded, since that pair adds a symbol to the
    // HORIZONTAL model. A model that has learned nothing still has nextFree at 3.
    for (int context = 0; context < 12; ++context)
        if (context != 4) {
            EXPECT_EQ(decoder.streams.models.pairModels[context]->nextFree, 3) << context;
        }

    EXPECT_EQ(nextModeSymbol(decoder.streams), HORIZONTAL);
    EXPECT_EQ(decoder.bitsConsumed(), pairBits) << "the second mode reads no bit";
    // The runs lie between the two pairs in the stream, so they must be read before the next mode
    // is asked for.
    EXPECT_EQ(nextRunLength(decoder.streams, 1), 5);
    EXPECT_EQ(nextRunLength(decoder.streams, 0), 7);
    EXPECT_EQ(decoder.bitsConsumed(), runBits);

    EXPECT_EQ(nextModeSymbol(decoder.streams), V0);
    EXPECT_NE(decoder.streams.models.pairModels[HORIZONTAL]->leafIndex[V0 * 16 + PASS], -1);
    EXPECT_EQ(nextModeSymbol(decoder.streams), PASS);
    EXPECT_EQ(decoder.bitsConsumed(), static_cast<int64_t>(encoder.bits.size()));
}

TEST(ModeStream, PairsAfterContexts0And8ComeFromTheSplitModels) {
    struct Case {
        int32_t context;
        int32_t first, second;
        // Context 0 (VR4) uses models 0 and 2, context 8 (VL4) uses 1 and 3: one for the first
        // mode, one for the second.
        int32_t firstModel, secondModel; // indices into splitModels
    };
    // The second mode keeps the context, so the third pair comes from the
    // same split models, now knowing both modes.
    const Case cases[] = {{VR4, VR2, VR4, 0, 2}, {VL4, PASS, VL4, 1, 3}};
    for (const Case &c : cases) {
        StreamEncoder encoder;
        // The first pair is still read in context 4; its second mode is what moves the streams to
        // the split context.
        encoder.pair(V0, c.context);
        encoder.pair(c.first, c.second);
        encoder.pair(c.first, c.second);
        TestDecoder decoder(encoder.bytes());
        const std::vector<Call> calls = {modeIs(V0), modeIs(c.context), modeIs(c.first),
                                         modeIs(c.second), modeIs(c.first), modeIs(c.second)};
        expectCalls(decoder, calls, "context " + std::to_string(c.context));
        EXPECT_EQ(decoder.bitsConsumed(), static_cast<int64_t>(encoder.bits.size()));

        const SymbolStreams &state = decoder.streams;
        EXPECT_NE(state.models.splitModels[c.firstModel]->leafIndex[c.first], -1);
        EXPECT_NE(state.models.splitModels[c.secondModel]->leafIndex[c.second], -1);
        // The two models of the other split context must stay fresh, which shows that the contexts
        // share no statistics.
        for (int i = 0; i < 4; ++i)
            if (i != c.firstModel && i != c.secondModel) {
                EXPECT_EQ(state.models.splitModels[i]->nextFree, 3) << "split model " << i;
            }
        EXPECT_EQ(state.models.pairModels[c.context]->nextFree, 3) << "never consulted";
    }
}

TEST(ModeStream, V0RunAsFirstModeGivesItsV0sBeforeTheSecondMode) {
    StreamEncoder encoder;
    encoder.pair(V0_RUN, VR1);
    // A count of 3 stands for three V0s in all, so the modes delivered are V0, V0, V0, VR1, then
    // VL1 and V0 from the next pair.
    encoder.repeatCount(3);
    const int64_t firstBits = static_cast<int64_t>(encoder.bits.size());
    encoder.pair(VL1, V0); // context VR1
    TestDecoder decoder(encoder.bytes());

    EXPECT_EQ(nextModeSymbol(decoder.streams), V0);
    EXPECT_EQ(decoder.bitsConsumed(), firstBits) << "the count follows the pair at once";
    EXPECT_EQ(nextModeSymbol(decoder.streams), V0);
    EXPECT_EQ(nextModeSymbol(decoder.streams), V0);
    EXPECT_EQ(decoder.bitsConsumed(), firstBits);
    EXPECT_EQ(nextModeSymbol(decoder.streams), VR1);
    EXPECT_EQ(nextModeSymbol(decoder.streams), VL1);
    // The context is the pair's second mode, VR1, and not the V0s delivered just before it.
    EXPECT_NE(decoder.streams.models.pairModels[VR1]->leafIndex[VL1 * 16 + V0], -1);
    EXPECT_EQ(nextModeSymbol(decoder.streams), V0);
    EXPECT_EQ(decoder.bitsConsumed(), static_cast<int64_t>(encoder.bits.size()));
}

TEST(ModeStream, V0RunAsSecondModeReadsItsCountWhenDelivered) {
    StreamEncoder encoder;
    encoder.pair(HORIZONTAL, V0_RUN);
    const int64_t pairBits = static_cast<int64_t>(encoder.bits.size());
    encoder.horizontal(1, 2, 9);
    const int64_t runBits = static_cast<int64_t>(encoder.bits.size());
    // The count is written after the run lengths because the decoder reads it only when it
    // delivers the second mode. Written straight after the pair, it would be taken for the first
    // run.
    encoder.repeatCount(2);
    const int64_t countBits = static_cast<int64_t>(encoder.bits.size());
    encoder.pair(VL1, V0); // the context is V0_RUN (11)
    TestDecoder decoder(encoder.bytes());

    EXPECT_EQ(nextModeSymbol(decoder.streams), HORIZONTAL);
    EXPECT_EQ(decoder.bitsConsumed(), pairBits);
    EXPECT_EQ(nextRunLength(decoder.streams, 1), 2);
    EXPECT_EQ(nextRunLength(decoder.streams, 0), 9);
    EXPECT_EQ(decoder.bitsConsumed(), runBits);
    EXPECT_EQ(nextModeSymbol(decoder.streams), V0);
    EXPECT_EQ(decoder.bitsConsumed(), countBits);
    EXPECT_EQ(nextModeSymbol(decoder.streams), V0);
    // The second V0 comes out of the count already read, so the position doesn't move.
    EXPECT_EQ(decoder.bitsConsumed(), countBits);
    EXPECT_EQ(nextModeSymbol(decoder.streams), VL1);
    EXPECT_NE(decoder.streams.models.pairModels[V0_RUN]->leafIndex[VL1 * 16 + V0], -1);
    EXPECT_EQ(decoder.bitsConsumed(), static_cast<int64_t>(encoder.bits.size()));
}

// The row loop's own steps hand the first V0 of a V0_RUN back as V0_RUN, as
// its first or second mode, so that only then does the row take the owed
// V0s; a plain V0 stays V0, with none owed.
TEST(ModeStream, RowStepsHandAV0RunsFirstV0BackAsV0Run) {
    StreamEncoder encoder;
    encoder.pair(V0_RUN, V0_RUN);
    // The first count belongs to the first mode and is read with the pair; the second is read when
    // the second mode is taken. Each owes one V0 less than its count, as the V0_RUN handed back
    // stands for the first: 3 owes 2, and 2 owes 1.
    encoder.repeatCount(3);
    encoder.repeatCount(2);
    encoder.pair(V0, VR1); // the context is V0_RUN (11)
    TestDecoder decoder(encoder.bytes());

    EXPECT_EQ(nextPairFirstMode(decoder.streams), V0_RUN);
    EXPECT_EQ(owedV0Count(decoder.streams.modes), 2);
    // The owed V0s come ahead of the second mode in the row, so they are taken off before
    // takeSecondMode is called.
    takeOwedV0s(decoder.streams.modes, 2);
    EXPECT_EQ(takeSecondMode(decoder.streams), V0_RUN);
    EXPECT_EQ(owedV0Count(decoder.streams.modes), 1);
    takeOwedV0s(decoder.streams.modes, 1);
    EXPECT_EQ(nextPairFirstMode(decoder.streams), V0);
    EXPECT_EQ(owedV0Count(decoder.streams.modes), 0);
    EXPECT_EQ(takeSecondMode(decoder.streams), VR1);
    EXPECT_EQ(decoder.bitsConsumed(), static_cast<int64_t>(encoder.bits.size()));
}

TEST(ModeStream, DeferredModeComesAheadOfThePendingSecondMode) {
    StreamEncoder encoder;
    encoder.pair(VR1, PASS);
    encoder.pair(VL3, VR2); // context PASS
    TestDecoder decoder(encoder.bytes());
    SymbolStreams &state = decoder.streams;

    EXPECT_EQ(nextModeSymbol(state), VR1);
    const int64_t afterPair = decoder.bitsConsumed();
    // The test sets the deferral by hand: the mode and its pending flag go together. At this point
    // VR1 has been delivered and PASS is still waiting.
    state.modes.deferredMode = VL2;
    state.modes.deferredPending = 1;
    EXPECT_EQ(nextModeSymbol(state), VL2);
    // Delivering the deferred mode clears the flag, so it is given just once.
    EXPECT_EQ(state.modes.deferredPending, 0);
    EXPECT_EQ(decoder.bitsConsumed(), afterPair);
    EXPECT_EQ(state.modes.secondPending, 1) << "the pending second mode stays pending";
    EXPECT_EQ(nextModeSymbol(state), PASS);
    EXPECT_EQ(decoder.bitsConsumed(), afterPair);

    // A deferral with nothing pending: the next pair follows it.
    state.modes.deferredMode = VR3;
    // PASS has been delivered by now, so after VR3 the decoder has to read a new pair.
    state.modes.deferredPending = 1;
    EXPECT_EQ(nextModeSymbol(state), VR3);
    EXPECT_EQ(decoder.bitsConsumed(), afterPair);
    EXPECT_EQ(nextModeSymbol(state), VL3);
    EXPECT_EQ(nextModeSymbol(state), VR2);
    EXPECT_EQ(decoder.bitsConsumed(), static_cast<int64_t>(encoder.bits.size()));
}

TEST(ModeStream, EndOfAPairModelIsAV0RunWithAnInvalidSecondMode) {
    runCases({
        {"END of the pair model of context 4",
         [](StreamEncoder &e) {
             // 188 is 11 * 16 + 12, so it splits into V0_RUN and the invalid mode 12. The count is
             // still read and its two V0s delivered before the decode ends.
             e.pair(V0_RUN, 12); // 188, END, which every pair model knows
             e.repeatCount(2);
         },
         {modeIs(V0), modeIs(V0), invalidMode}},
    });
}

TEST(ModeStream, ModesAbove10EndTheDecode) {
    std::vector<StreamCase> cases;
    // Starts at 12 because 11 is V0_RUN, which is valid; 15 is the largest value a nibble holds.
    for (int32_t mode = 12; mode <= 15; ++mode) {
        // The lambdas capture mode by value because they run in runCases, after this loop has
        // ended.
        cases.push_back({"second mode of a pair value",
                         [mode](StreamEncoder &e) { e.pair(VR1, mode); },
                         {modeIs(VR1), invalidMode}});
        cases.push_back({"first mode from a split model",
                         [mode](StreamEncoder &e) {
                             // A second mode of VR4 moves to context 0, where the two modes of the
                             // next pair are coded separately.
                             e.pair(V0, VR4);
                             e.pair(mode, V0);
                         },
                         {modeIs(V0), modeIs(VR4), invalidMode}});
        cases.push_back({"second mode from a split model",
                         [mode](StreamEncoder &e) {
                             e.pair(V0, VL4);
                             // The first mode is good and is delivered; the decode ends when the
                             // bad second mode is due.
                             e.pair(PASS, mode);
                         },
                         {modeIs(V0), modeIs(VL4), modeIs(PASS), invalidMode}});
    }
    cases.push_back({"END as the first mode of a split model",
                     [](StreamEncoder &e) {
                         e.pair(V0, VR4);
                         // END stands in the model from the start, so it can be coded without an
                         // escape, but it is no mode.
                         e.pair(SmallModel::END, V0);
                     },
                     {modeIs(V0), modeIs(VR4), invalidMode}});
    cases.push_back({"END as the second mode of a split model",
                     [](StreamEncoder &e) {
                         e.pair(V0, VL4);
                         e.pair(VR2, SmallModel::END);
                     },
                     {modeIs(V0), modeIs(VL4), modeIs(VR2), invalidMode}});
    runCases(cases);
}

// Values that no encoder writes end the decode where they are decoded.
TEST(ModeStream, InvalidEscapesAndAZeroRepeatCountEndTheDecode) {
    std::vector<StreamCase> cases = {
        {"pair escape bringing a known pair",
         [](StreamEncoder &e) {
             e.pair(V0, V0);
             e.pair(VR1, V0); // context 4 again
             // An escape is for a pair the model does not know yet. Here it carries 4 * 16 + 4 =
             // 68, which the first pair already added to the model of context 4.
             e.rawPairEscape(V0, V0);
         },
         {modeIs(V0), modeIs(V0), modeIs(VR1), modeIs(V0), invalidMode}},
        {"pair escape bringing 188 (END)",
         [](StreamEncoder &e) { e.rawPairEscape(11, 12); }, {invalidMode}},
        {"pair escape bringing 189 (ESCAPE)",
         [](StreamEncoder &e) { e.rawPairEscape(11, 13); }, {invalidMode}},
        {"pair escape bringing 192", [](StreamEncoder &e) { e.rawPairEscape(12, 0); }, {invalidMode}},
        {"pair escape bringing 255", [](StreamEncoder &e) { e.rawPairEscape(15, 15); }, {invalidMode}},
        {"nibble escape bringing a known nibble",
         [](StreamEncoder &e) {
             e.pair(VR1, V0); // nibbles 3 and 4
             // The pair escape is written by hand so that the nibble after it can be escaped too.
             // Nibble 3 was learned from the first pair, so escaping it again is invalid.
             e.bits.code(testing::codeOf(*e.models.pairModels[4], PairModel::ESCAPE));
             e.rawEscape(*e.models.nibbleModel, 3, 4);
         },
         {modeIs(VR1), modeIs(V0), invalidMode}},
        {"split escape bringing a known mode",
         [](StreamEncoder &e) {
             e.pair(V0, VR4);
             e.pair(VR2, VR4);
             // The raw value takes 4 bits. VR2 entered split model 0 with the pair before.
             e.rawEscape(*e.models.splitModels[0], VR2, 4);
         },
         {modeIs(V0), modeIs(VR4), modeIs(VR2), modeIs(VR4), invalidMode}},
        {"second split escape bringing a known mode",
         [](StreamEncoder &e) {
             e.pair(V0, VR4);
             e.pair(VR2, VR4);
             e.pair(VR2, VR4);
             const std::string first = testing::codeOf(*e.models.splitModels[0], VR2);
             e.bits.code(first);
             // The first mode, VR2, is coded properly, yet the call that would deliver it already
             // fails: both halves of a split pair are decoded together, so a bad escape in the
             // second half stops the first as well.
             e.rawEscape(*e.models.splitModels[2], VR4, 4);
         },
         {modeIs(V0), modeIs(VR4), modeIs(VR2), modeIs(VR4), modeIs(VR2), modeIs(VR4),
          invalidMode}},
        {"repeat escape bringing a known count",
         [](StreamEncoder &e) {
             e.pair(V0_RUN, V0_RUN);
             e.repeatCount(2);
             // The first count put 2 in the repeat model. The second mode's count then escapes the
             // same 2 with 6 raw bits, so the decode ends after the first run's two V0s.
             e.rawEscape(*e.models.repeatModel, 2, 6);
         },
         {modeIs(V0), modeIs(V0), invalidMode}},
        {"V0_RUN count of 0 as first mode",
         [](StreamEncoder &e) {
             e.pair(V0_RUN, VR1);
             // The count is read along with the pair, so the very first call fails.
             e.repeatCount(0);
         },
         {invalidMode}},
        {"V0_RUN count of 0 as second mode",
         [](StreamEncoder &e) {
             e.pair(VR1, V0_RUN);
             // Here the count is read only when the second mode is due, so VR1 still comes out
             // first.
             e.repeatCount(0);
         },
         {modeIs(VR1), invalidMode}},
    };
    // A run, then the same run with the piece of one level escaped again.
    struct RunEscape {
        std::vector<int32_t> pieces;
        // What the first, valid run must give. For {40, 17, 2} that is 40 + 32 * (16 * 2 + 17 -
        // 17) = 1064.
        int32_t length;
    };
    const RunEscape runEscapes[] = {{{20}, 20}, {{40, 5}, 168}, {{40, 17, 2}, 1064}};
    for (const RunEscape &r : runEscapes) {
        cases.push_back({"run escape bringing a known piece",
                         [r](StreamEncoder &e) {
                             const size_t level = r.pieces.size() - 1;
                             // This run teaches the models every piece. The next line repeats all
                             // pieces but the last as known symbols, so that only the last level
                             // carries the bad escape.
                             e.runPieces(0, r.pieces);
                             e.runPieces(0, std::vector<int32_t>(r.pieces.begin(),
                                                                 r.pieces.begin() + level));
                             // Raw widths of levels 0, 1 and 2. Level 2 takes 3 bits because these
                             // cases leave flagsByte at 0.
                             const int32_t rawBits[3] = {6, 5, 3};
                             e.rawEscape(*e.models.runModels[0][level],
                                         static_cast<uint32_t>(r.pieces[level]), rawBits[level]);
                         },
                         {runIs(0, r.length), runIs(0, -1)}});
    }
    runCases(cases);
}

TEST(RunLength, PiecesCombineByLevel) {
    struct Case {
        // With pieces v, u and w, a v below 32 is the whole run. A u below 16 gives v + 32 * (u -
        // 1), so {45, 3} is 45 + 64 = 109. From 16 up, a third piece follows and the run is v + 32
        // * (16w + u - 17), so {40, 18, 1} is 40 + 32 * 17 = 584.
        std::vector<int32_t> pieces;
        int32_t expected;
    };
    const Case cases[] = {
        {{20}, 20},
        {{0}, 0},
        {{31}, 31},
        {{45, 3}, 109},
        {{32, 1}, 32},
        {{33, 0}, 1},               // u = 0 gives v - 32
        {{63, 15}, 63 + 32 * 14},
        {{40, 18, 1}, 584},
        {{32, 16, 0}, 0},           // 16w + u - 17 = -1
        {{63, 31, 7}, 4095},
        {{SmallModel::END, 2}, 96}, // END counts as 64
        {{32, SmallModel::END, 0}, 32 + 32 * 47},
    };
    for (const Case &c : cases) {
        for (int32_t colour : {1, 0}) {
            StreamEncoder encoder;
            encoder.runPieces(colour, c.pieces);
            // A short run of the other colour follows, to show that the decoder stopped at the
            // right bit. As 7 is below 32 it uses level 0 only, so that colour's level 1 model
            // must stay fresh.
            encoder.runPieces(1 - colour, {7});
            TestDecoder decoder(encoder.bytes());
            EXPECT_EQ(nextRunLength(decoder.streams, colour), c.expected)
                << "v " << c.pieces[0] << ", colour " << colour;
            EXPECT_EQ(nextRunLength(decoder.streams, 1 - colour), 7);
            EXPECT_EQ(decoder.bitsConsumed(), static_cast<int64_t>(encoder.bits.size()));
            for (size_t level = 0; level < c.pieces.size(); ++level)
                EXPECT_NE(decoder.streams.models.runModels[colour][level]->leafIndex[c.pieces[level]], -1);
            EXPECT_EQ(decoder.streams.models.runModels[1 - colour][1]->nextFree, 3);
        }
    }
}

TEST(RunLength, EveryRunSurvivesTheTripThroughTheModels) {
    for (const uint8_t flagsByte : {uint8_t{0x00}, uint8_t{0x80}}) {
        // The largest pieces set the limit. With a 3-bit w of 7 it is 63 + 32 * (112 + 31 - 17) =
        // 4095; with a 6-bit w of 63 it is 63 + 32 * (1008 + 31 - 17) = 32767.
        const int32_t longest = flagsByte == 0 ? 4095 : 32767;
        std::vector<int32_t> runs;
        for (int32_t r = 0; r <= longest; r += r < 300 ? 1 : 37)
            runs.push_back(r);
        // Steps of 37 from 300 land on neither limit, so the longest run is added by itself.
        runs.push_back(longest);
        // All runs share one encoder and one decoder, so both sides must update their models
        // alike; a single difference would spoil the runs after it.
        StreamEncoder encoder(flagsByte);
        for (size_t i = 0; i < runs.size(); ++i)
            encoder.run(static_cast<int32_t>(i % 2), runs[i]);
        TestDecoder decoder(encoder.bytes(), DecoderOptions{.flagsByte = flagsByte});
        for (size_t i = 0; i < runs.size(); ++i)
            ASSERT_EQ(nextRunLength(decoder.streams, static_cast<int32_t>(i % 2)), runs[i])
                << "flagsByte " << int{flagsByte} << ", run " << i;
        EXPECT_EQ(decoder.bitsConsumed(), static_cast<int64_t>(encoder.bits.size()));
    }
}

TEST(RunLength, Level2EscapesAre3BitsUnlessFlagsByteBit6Or7IsSet) {
    struct Case {
        uint8_t flagsByte;
        int32_t escapeBits;
    };
    // 0x3F sets every bit but 6 and 7 and must change nothing; either of those two bits alone is
    // enough for 6 bits.
    const Case cases[] = {{0x00, 3}, {0x3F, 3}, {0x40, 6}, {0x80, 6}, {0xC0, 6}};
    for (const Case &c : cases) {
        // 45 doesn't fit in 3 bits, so reading the wrong width gives a wrong length as well as a
        // wrong position.
        const int32_t w = c.escapeBits == 3 ? 5 : 45;
        StreamEncoder encoder;
        // Since 18 is at least 16, the decoder expects a third piece, which is written by hand
        // below so that the test picks its width.
        encoder.runPieces(1, {40, 18});
        const int64_t beforeW = static_cast<int64_t>(encoder.bits.size());
        encoder.bits.code(testing::codeOf(*encoder.models.runModels[1][2], SmallModel::ESCAPE));
        encoder.bits.bits(static_cast<uint32_t>(w), c.escapeBits);
        const int64_t afterW = static_cast<int64_t>(encoder.bits.size());
        // Marker bits behind the run, read at the end to show that the escape took neither too few
        // bits nor too many.
        encoder.bits.bits(0b1011, 4);
        TestDecoder decoder(encoder.bytes(), DecoderOptions{.flagsByte = c.flagsByte});
        // For w = 5 this is 40 + 32 * 81 = 2632, for w = 45 it is 40 + 32 * 721 = 23112.
        EXPECT_EQ(nextRunLength(decoder.streams, 1), 40 + 32 * (16 * w + 18 - 17))
            << "flagsByte " << int{c.flagsByte};
        EXPECT_EQ(decoder.bitsConsumed(), afterW) << "flagsByte " << int{c.flagsByte};
        // Checks the test's own stream: in a fresh model the ESCAPE code is one bit long, and the
        // raw bits follow it.
        EXPECT_EQ(afterW - beforeW, 1 + c.escapeBits);
        EXPECT_EQ(readBits(decoder.streams.reader, 4), 0b1011u);
    }
}

} // namespace
} // namespace zorb
