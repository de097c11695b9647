// One coded row from the mode stream against its reference row: vertical,
// pass and horizontal modes, the end-of-row rule with its hand-back, the
// clamp of a0 and the painting bound. The modes come through the real mode
// stream, written by the test encoder.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "decoder_fixture.h"
#include "line_text.h"
#include "lines/coding_line.h"
#include "mode_script.h"

namespace zorb {
namespace {

using testing::DecoderOptions;
using testing::horizontal;
using testing::ModeStep;
using testing::normalised;
using testing::step;
using testing::StreamEncoder;
using testing::TestDecoder;
using testing::textOf;
using testing::v0Run;

constexpr int32_t NOT_HANDED_BACK = -1;

// A line buffer as the set-up makes it: the row's bytes and one more, all 0xFF.
std::unique_ptr<uint8_t[]> lineBuffer(uint32_t bytesPerLine, uint8_t fill = 0xFF) {
    auto line = std::make_unique<uint8_t[]>(bytesPerLine + 1);
    for (uint32_t i = 0; i <= bytesPerLine; ++i)
        line[i] = fill;
    return line;
}

struct RowCase {
    const char *name;
    uint32_t width;
    uint32_t bytesPerLine;
    uint32_t pairMode;
    std::string reference; // from pixel 0; unnamed pixels of the buffer are 1
    std::vector<ModeStep> modes;
    std::string expected;  // every pixel of the row's bytes
    int32_t handedBack = NOT_HANDED_BACK;
    uint8_t byteAfterRow = 0xFF;         // of curLine, before the call
    uint8_t expectedByteAfterRow = 0xFF;
};

void runRowCase(const RowCase &c) {
    StreamEncoder encoder;
    writeSteps(encoder, c.modes);
    TestDecoder decoder(encoder.bytes(), DecoderOptions{.pairMode = c.pairMode});
    auto refLine = lineBuffer(c.bytesPerLine);
    testing::writeText(refLine.get(), c.reference);
    auto curLine = lineBuffer(c.bytesPerLine, 0xA5);
    curLine[c.bytesPerLine] = c.byteAfterRow;
    const std::vector<uint8_t> refBefore(refLine.get(), refLine.get() + c.bytesPerLine + 1);

    ASSERT_TRUE(decodeRow(refLine.get(), curLine.get(), LineGeometry{c.width, c.bytesPerLine},
                          decoder.endOfRowRule(), decoder.streams))
        << c.name;
    EXPECT_EQ(textOf(curLine.get(), 8 * c.bytesPerLine), normalised(c.expected)) << c.name;
    EXPECT_EQ(curLine[c.bytesPerLine], c.expectedByteAfterRow) << c.name;
    EXPECT_EQ(std::vector<uint8_t>(refLine.get(), refLine.get() + c.bytesPerLine + 1), refBefore)
        << c.name << ": the reference is read only";
    EXPECT_EQ(decoder.streams.modes.deferredPending, c.handedBack != NOT_HANDED_BACK ? 1 : 0) << c.name;
    if (c.handedBack != NOT_HANDED_BACK) {
        EXPECT_EQ(decoder.streams.modes.deferredMode, c.handedBack) << c.name;
    }
    // The row took exactly the scripted modes: every pair was read, and
    // only the filler of an odd count is still pending.
    EXPECT_EQ(decoder.bitsConsumed(), static_cast<int64_t>(encoder.bits.size())) << c.name;
    EXPECT_EQ(decoder.streams.modes.secondPending, static_cast<int32_t>(c.modes.size() % 2)) << c.name;
}

TEST(DecodeRow, ModesPaintTheRowAgainstTheReference) {
    const RowCase cases[] = {
        {"V0 V0 copy the reference", 8, 1, 2, "1111 0000", {step(V0), step(V0)}, "1111 0000"},
        {"VR1, VL2 landing inside the row, V0", 8, 1, 0, "1111 0000",
         {step(VR1), step(VL2), step(V0)}, "1111 1011"},
        {"VR modes land right of b1", 16, 2, 2, "1111 0000 1111 0000",
         {step(VR2), step(VR3), step(V0), step(V0)}, "1111 1100 0001 0000"},
        {"VL modes land left of b1", 16, 2, 2, "1111 1111 0000 1111",
         {step(VL4), step(VL1), step(V0)}, "1111 0000 0001 1111"},
        {"V0_RUN copies four changing elements", 16, 2, 2, "1111 0000 1100 0011",
         {v0Run(4), step(V0)}, "1111 0000 1100 0011"},
        {"VL landing below a0 is raised to a0", 8, 1, 2, "1100 0110",
         {step(VR1), step(VL4), step(V0), step(V0)}, "1111 1110"},
        {"VL landing below 0 is raised to a0", 8, 1, 2, "0011 1111",
         {step(VL2), step(V0), step(V0)}, "0011 1111"},
        {"PASS from b1 = 0 to b2", 8, 1, 2, "0011 1100",
         {step(PASS), step(V0), step(V0)}, "1111 1100"},
        {"PASS in colour 0 paints nothing", 8, 1, 2, "1100 1100",
         {step(V0), step(PASS), step(V0)}, "1100 0000"},
        {"HORIZONTAL 3 and 2 at the start of a row", 8, 1, 2, "1111 1111",
         {horizontal(1, 3, 2), step(V0)}, "1110 0111"},
        {"HORIZONTAL whose second run is 0 reaches the end", 8, 1, 2, "1111 1111",
         {horizontal(1, 3, 0)}, "1110 0000"},
        {"HORIZONTAL in colour 0 paints its second run", 8, 1, 2, "1111 0000",
         {step(V0), horizontal(0, 1, 0)}, "1111 0111"},
        {"HORIZONTAL runs of 32 and more", 96, 12, 2, "",
         {horizontal(1, 40, 33), step(V0)},
         std::string(40, '1') + std::string(33, '0') + std::string(23, '1')},
    };
    for (const RowCase &c : cases)
        runRowCase(c);
}

TEST(DecodeRow, EndOfRowRuleAndHandBack) {
    const RowCase cases[] = {
        {"first row: a single V0 paints the row", 13, 2, 2, "", {step(V0)}, "1111 1111 1111 1000"},
        {"first row: a single V0 without flags", 13, 2, 0, "", {step(V0)}, "1111 1111 1111 1000"},
        {"first row: VR2 paints the row and is handed back", 13, 2, 2, "", {step(VR2)},
         "1111 1111 1111 1000", VR2},
        {"VR is handed back whatever pairMode", 13, 2, 0, "", {step(VR4)}, "1111 1111 1111 1000", VR4},
        {"VL3 at b1 = width without flags lands width - 3", 13, 2, 0, "", {step(VL3), step(V0)},
         "1111 1111 1100 0000"},
        {"VL3 at b1 = width with flags ends the row", 13, 2, 2, "", {step(VL3)},
         "1111 1111 1111 1000", VL3},
        {"VL1 in colour 0 ends the row unpainted", 8, 1, 2, "1111 0000", {step(V0), step(VL1)},
         "1111 0000", VL1},
        {"VR1 in colour 0 without flags", 8, 1, 0, "1111 0000", {step(V0), step(VR1)}, "1111 0000",
         VR1},
        {"PASS at b1 = width", 8, 1, 0, "", {step(PASS)}, "1111 1111", PASS},
        {"V0 at b1 = width is never handed back", 8, 1, 2, "1111 0000", {step(V0), step(V0)},
         "1111 0000"},
        {"HORIZONTAL ending the row is never handed back", 8, 1, 2, "", {horizontal(1, 5, 0)},
         "1111 1000"},
    };
    for (const RowCase &c : cases)
        runRowCase(c);
}

// Runs are written only within the row's bytes: the byte after them, which
// the line buffer has, keeps what it holds (the 1-bits the buffers are
// filled with), whatever overshoots the width.
TEST(DecodeRow, PositionsPastTheWidthAreClampedAndWritesStayInTheRow) {
    const RowCase cases[] = {
        {"VR4 at b1 = width - 1 leaves the byte after the row", 16, 2, 2,
         "1111 1111 1111 1110", {step(VR4)}, "1111 1111 1111 1111", NOT_HANDED_BACK, 0x00, 0x00},
        {"the byte after the row stays 0xFF", 16, 2, 2, "1111 1111 1111 1110", {step(VR4)},
         "1111 1111 1111 1111"},
        {"VR4 near the end of a row that does not fill its bytes", 10, 2, 2, "1111 1111 10",
         {step(VR4)}, "1111 1111 1111 1000", NOT_HANDED_BACK, 0x00, 0x00},
        {"a run of colour 0 far past the row is cut at the row's end", 8, 1, 2, "",
         {horizontal(1, 4, 4000)}, "1111 0000"},
        {"a row without bytes", 0, 0, 2, "", {horizontal(1, 0, 20)}, ""},
    };
    for (const RowCase &c : cases)
        runRowCase(c);
}

// V0 lands on b1, the next changing element of the reference, so a row of
// V0 modes copies any reference: one V0 per changing element (counted from
// an imaginary colour-1 pixel before the row) and one more that ends the row.
TEST(DecodeRow, V0ModesCopyAnyReference) {
    std::mt19937 random(17);
    for (uint32_t width = 1; width <= 120; width += width < 24 ? 1 : 7) {
        for (int trial = 0; trial < 12; ++trial) {
            const uint32_t bytesPerLine = (width + 7) / 8;
            auto refLine = lineBuffer(bytesPerLine);
            for (uint32_t i = 0; i <= bytesPerLine; ++i)
                refLine[i] = static_cast<uint8_t>(random());
            const uint32_t maxRun = 1 + random() % 9;
            uint32_t p = 0;
            int colour = static_cast<int>(random() & 1);
            while (p < width) {
                for (uint32_t n = 1 + random() % maxRun; n > 0 && p < width; --n)
                    testing::setPixel(refLine.get(), p++, colour);
                colour ^= 1;
            }
            int32_t changes = 0;
            int previous = 1;
            for (uint32_t q = 0; q < width; ++q) {
                const int pixel = testing::pixelOf(refLine.get(), q);
                changes += pixel != previous;
                previous = pixel;
            }

            const int32_t modes = changes + 1;
            StreamEncoder encoder;
            for (int32_t i = 0; i < modes; i += 2)
                encoder.pair(V0, V0);
            const uint32_t pairMode = trial % 2 == 0 ? 2 : 0;
            TestDecoder decoder(encoder.bytes(), DecoderOptions{.pairMode = pairMode});
            auto curLine = lineBuffer(bytesPerLine, 0x5A);
            ASSERT_TRUE(decodeRow(refLine.get(), curLine.get(), LineGeometry{width, bytesPerLine},
                                  decoder.endOfRowRule(), decoder.streams));
            const std::string expected = textOf(refLine.get(), width) +
                                         std::string(8 * bytesPerLine - width, '0');
            ASSERT_EQ(textOf(curLine.get(), 8 * bytesPerLine), normalised(expected))
                << "width " << width << ", pairMode " << pairMode;
            EXPECT_EQ(curLine[bytesPerLine], 0x5A) << "nothing painted past the width";
            EXPECT_EQ(decoder.bitsConsumed(), static_cast<int64_t>(encoder.bits.size()));
            EXPECT_EQ(decoder.streams.modes.secondPending, modes % 2) << "exactly " << modes << " modes";
            EXPECT_EQ(decoder.streams.modes.deferredPending, 0);
        }
    }
}

// Rows decoded one after another from one stream, the reference fixed.
struct RowSequence {
    uint32_t width;
    uint32_t bytesPerLine;
    std::unique_ptr<uint8_t[]> refLine;
    std::unique_ptr<uint8_t[]> curLine;

    RowSequence(uint32_t w, uint32_t bpl)
        : width(w), bytesPerLine(bpl), refLine(lineBuffer(bpl)), curLine(lineBuffer(bpl)) {}

    bool next(TestDecoder &decoder) {
        return decodeRow(refLine.get(), curLine.get(), LineGeometry{width, bytesPerLine},
                         decoder.endOfRowRule(), decoder.streams);
    }
};

TEST(DecodeRow, HandedBackModeOpensTheNextRowAndCanBeHandedBackAgain) {
    StreamEncoder encoder;
    encoder.pair(VL3, V0);
    TestDecoder decoder(encoder.bytes(), DecoderOptions{.pairMode = 2});
    RowSequence rows(13, 2);

    ASSERT_TRUE(rows.next(decoder));
    const int64_t afterFirstRow = decoder.bitsConsumed();
    EXPECT_EQ(afterFirstRow, static_cast<int64_t>(encoder.bits.size()));
    EXPECT_EQ(decoder.streams.modes.deferredPending, 1);
    EXPECT_EQ(decoder.streams.modes.deferredMode, VL3);

    rows.curLine[0] = rows.curLine[1] = 0x00;
    ASSERT_TRUE(rows.next(decoder));
    EXPECT_EQ(textOf(rows.curLine.get(), 16), "1111 1111 1111 1000");
    EXPECT_EQ(decoder.bitsConsumed(), afterFirstRow) << "the handed-back mode reads nothing";
    EXPECT_EQ(decoder.streams.modes.deferredPending, 1);
    EXPECT_EQ(decoder.streams.modes.deferredMode, VL3);
    EXPECT_EQ(decoder.streams.modes.secondPending, 1) << "the pair's second mode still waits";

    ASSERT_TRUE(rows.next(decoder)); // VL3 once more
    EXPECT_EQ(decoder.streams.modes.deferredPending, 1);
    EXPECT_EQ(decoder.streams.modes.secondPending, 1);
}

TEST(DecodeRow, RowsOfWidth0TakeExactlyOneModeEach) {
    for (uint32_t bytesPerLine : {0u, 1u}) {
        StreamEncoder encoder;
        encoder.pair(V0, V0);
        encoder.pair(HORIZONTAL, PASS);
        encoder.horizontal(1, 6, 3);
        TestDecoder decoder(encoder.bytes(), DecoderOptions{.pairMode = 2});
        RowSequence rows(0, bytesPerLine);
        // PASS finds b1 = width and is handed back, row after row.
        const int32_t expectedModes[] = {V0, V0, HORIZONTAL, PASS, PASS};
        for (int32_t expected : expectedModes) {
            ASSERT_TRUE(rows.next(decoder));
            EXPECT_EQ(decoder.streams.modes.currentMode, expected) << "bytesPerLine " << bytesPerLine;
        }
        EXPECT_EQ(decoder.bitsConsumed(), static_cast<int64_t>(encoder.bits.size()));
    }
}

// A VL mode that lands on a0 only flips the colour. Against a reference of
// 1-bits with pairMode 0, VL4 lands on a0 again and again, so a stream of
// them holds one row open. Any number of them is a defined stream as long
// as their bits are in the file; only once the reader is past the end of
// the file does a row that has taken its budget of modes end the decode.
TEST(DecodeRow, ModesThatStayOnA0EndTheRowOnlyPastTheEndOfTheFile) {
    constexpr uint32_t width = 16;
    const uint64_t bound = maxModesPerRow(width);
    struct Case {
        uint64_t stalledModes; // after the first VL4, which paints 0..11
        bool closed;           // a V0 ends the row; else the file ends first
        bool decodes;
    };
    const Case cases[] = {{2 * width, true, true},   {bound - 3, true, true}, {bound + 1, true, true},
                          {5 * bound + 2, true, true}, {bound + 1, false, false}};
    for (const Case &c : cases) {
        StreamEncoder encoder;
        // VL4 x (1 + stalled), then V0, which lands on b1 = width and ends the row.
        std::vector<int32_t> modes(1 + c.stalledModes, VL4);
        if (c.closed)
            modes.push_back(V0);
        if (modes.size() % 2 != 0)
            modes.push_back(c.closed ? V0 : VL4);
        for (size_t i = 0; i < modes.size(); i += 2)
            encoder.pair(modes[i], modes[i + 1]);
        // Past the end of the stream the reader hands out 0-bits: once the
        // split models of context 8 have learnt VL4, that is VL4 for ever.
        TestDecoder decoder(encoder.bytes(), DecoderOptions{.pairMode = 0});
        RowSequence rows(width, 2);
        EXPECT_EQ(rows.next(decoder), c.decodes) << c.stalledModes << " modes on a0";
        if (c.decodes) {
            // VL4 paints 0..11 and leaves colour 0; each stall flips the
            // colour, and the closing V0 paints 12..15 only in colour 1.
            const bool closesInColourOne = c.stalledModes % 2 == 1;
            EXPECT_EQ(textOf(rows.curLine.get(), 16),
                      closesInColourOne ? "1111 1111 1111 1111" : "1111 1111 1111 0000");
        } else {
            EXPECT_TRUE(readPastEnd(decoder.streams.reader));
        }
    }
}

TEST(DecodeRow, InvalidSymbolsAbandonTheRow) {
    struct Case {
        const char *name;
        void (*write)(StreamEncoder &);
    };
    const Case cases[] = {
        {"a mode above 10", [](StreamEncoder &e) { e.pair(VR1, 13); }},
        {"an invalid run",
         [](StreamEncoder &e) {
             e.pair(HORIZONTAL, HORIZONTAL);
             e.horizontal(1, 3, 2);
             e.rawEscape(*e.models.runModels[1][0], 3, 6);
         }},
        {"a V0_RUN count of 0",
         [](StreamEncoder &e) {
             e.pair(VR1, V0_RUN);
             e.repeatCount(0);
         }},
    };
    for (const Case &c : cases) {
        StreamEncoder encoder;
        c.write(encoder);
        TestDecoder decoder(encoder.bytes());
        RowSequence rows(16, 2);
        // b1 inside the row, so that the first mode does not end it.
        testing::writeText(rows.refLine.get(), "1111 0000 1111 0000");
        EXPECT_FALSE(rows.next(decoder)) << c.name;
    }
}

} // namespace
} // namespace zorb
