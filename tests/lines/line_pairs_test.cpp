// The loop over line pairs: which rows are coded, the flag bit of each
// pair, the order of deliveries, which row each coded row is decoded
// against, and the exchange of the two line roles.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "decoder_fixture.h"
#include "filter/row_delivery.h"
#include "line_text.h"
#include "lines/line_pairs.h"
#include "mode_script.h"
#include "reference_interpolation.h"

namespace zorb {
namespace {

using testing::DecoderOptions;
using testing::horizontal;
using testing::ModeStep;
using testing::normalised;
using testing::step;
using testing::StreamEncoder;
using testing::TestDecoder;
using zorb::InstrumentedKernel;
using testing::textOf;

struct Delivery {
    int32_t rowIndex;
    uint32_t flags;
    const uint8_t *buffer;
    std::string row;
};

std::vector<Delivery> *deliveries = nullptr;
uint32_t deliveryWidth = 0;

int32_t captureRow(ImageInfo *, BitmapDesc *, uint8_t *row, uint32_t flags, int32_t rowIndex,
                   int32_t, uint32_t) {
    deliveries->push_back({rowIndex, flags, row, textOf(row, deliveryWidth)});
    return 1;
}

// The pair loop over three line buffers of bytesPerLine + 1 bytes, filled
// with 0xFF as the set-up leaves them, with every delivered row captured.
class PairLoop {
public:
    PairLoop(const std::vector<uint8_t> &stream, uint32_t pairMode, uint32_t width, int32_t height)
        : decoder_(stream, DecoderOptions{.pairMode = pairMode}), width_(width), height_(height) {
        const uint32_t bytesPerLine = (width + 7) / 8;
        for (auto &buffer : buffers_) {
            buffer = std::make_unique<uint8_t[]>(bytesPerLine + 1);
            for (uint32_t i = 0; i <= bytesPerLine; ++i)
                buffer[i] = 0xFF;
        }
        lines = {buffers_[0].get(), buffers_[1].get(), buffers_[2].get()};
        info_.height = height;
        info_.width = static_cast<int32_t>(width);
        bitmap_.width = width;
        bitmap_.height = height;
        bitmap_.bytesPerLine = bytesPerLine;
        delivery_ = RowDelivery{&info_, &bitmap_, captureRow, 77, 0};
    }

    int32_t run() {
        deliveries = &delivered;
        deliveryWidth = width_;
        const PairLoopSettings settings{LineGeometry{width_, bitmap_.bytesPerLine}, height_, decoder_.pairMode};
        return decodeLinePairs(decoder_.streams, lines, settings, rowSinkFor(delivery_)) ? RESULT_OK
                                                                                         : RESULT_INVALID_DATA;
    }

    const uint8_t *buffer(int i) const { return buffers_[i].get(); }
    int64_t bitsConsumed() const { return decoder_.bitsConsumed(); }

    LineBuffers lines{};
    std::vector<Delivery> delivered;

private:
    TestDecoder decoder_;
    std::unique_ptr<uint8_t[]> buffers_[3];
    uint32_t width_;
    int32_t height_;
    ImageInfo info_{};
    BitmapDesc bitmap_{};
    RowDelivery delivery_{};
};

std::string interpolated(const std::string &above, const std::string &below) {
    std::vector<int> r, d;
    for (char c : normalised(above))
        if (c != ' ')
            r.push_back(c == '1');
    for (char c : normalised(below))
        if (c != ' ')
            d.push_back(c == '1');
    std::string text;
    for (int bit : testing::referenceInterpolation(r, d))
        text.push_back(bit ? '1' : '0');
    return normalised(text);
}

std::vector<std::string> rowsOf(const std::vector<Delivery> &delivered) {
    std::vector<std::string> rows;
    for (const Delivery &d : delivered)
        rows.push_back(d.row);
    return rows;
}

std::vector<std::string> normalisedAll(const std::vector<std::string> &rows) {
    std::vector<std::string> out;
    for (const std::string &row : rows)
        out.push_back(normalised(row));
    return out;
}

// Each coded row shifts the reference's edges right by one: VR1 three times
// and a V0. Decoded against the wrong row, it comes out different.
const std::vector<ModeStep> shiftRight = {step(VR1), step(VR1), step(VR1), step(V0)};

TEST(LinePairs, HeightFiveWithANormalPairAFlaggedPairAndAHalfPair) {
    StreamEncoder encoder;
    encoder.flag(0);
    writeSteps(encoder, {horizontal(1, 4, 4), horizontal(1, 4, 0)}); // row 0
    writeSteps(encoder, shiftRight);                                 // row 1, against row 0
    encoder.flag(1);
    writeSteps(encoder, shiftRight); // row 3, against row 1
    writeSteps(encoder, shiftRight); // row 4, against row 3, no flag bit
    PairLoop loop(encoder.bytes(), 2, 16, 5);

    EXPECT_EQ(loop.run(), RESULT_OK);
    const std::string row0 = "1111 0000 1111 0000";
    const std::string row1 = "1111 1000 0111 1000";
    const std::string row3 = "1111 1100 0011 1100";
    const std::string row4 = "1111 1110 0001 1110";
    EXPECT_EQ(rowsOf(loop.delivered),
              normalisedAll({row0, row1, interpolated(row1, row3), row3, row4}));
    EXPECT_EQ(loop.bitsConsumed(), static_cast<int64_t>(encoder.bits.size()));

    ASSERT_EQ(loop.delivered.size(), 5u);
    for (int32_t i = 0; i < 5; ++i)
        EXPECT_EQ(loop.delivered[static_cast<size_t>(i)].rowIndex, i);
    EXPECT_EQ(loop.delivered[0].flags, uint32_t{ROW_ALWAYS | ROW_FIRST});
    EXPECT_EQ(loop.delivered[4].flags, uint32_t{ROW_ALWAYS | ROW_LAST});

    // Rows change roles by exchanging the two buffers, never by copying;
    // the interpolated row has a buffer of its own.
    const std::vector<const uint8_t *> expectedBuffers = {loop.buffer(0), loop.buffer(1), loop.buffer(2),
                                                          loop.buffer(0), loop.buffer(1)};
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(loop.delivered[i].buffer, expectedBuffers[i]) << "row " << i;
    EXPECT_EQ(loop.lines.refLine, loop.buffer(0)) << "the half pair's row is not exchanged";
    EXPECT_EQ(loop.lines.curLine, loop.buffer(1));
    EXPECT_EQ(loop.lines.interpLine, loop.buffer(2));
}

// Rows of two HORIZONTAL modes, whatever their reference: a 1-bits, b
// 0-bits, c 1-bits, the rest 0-bits.
std::vector<ModeStep> runsRow(int32_t a, int32_t b, int32_t c) {
    return {horizontal(1, a, b), horizontal(1, c, 0)};
}

TEST(LinePairs, FlagBitsDependOnTheWholePairModeValue) {
    struct Case {
        uint32_t pairMode;
        bool flags;
    };
    const Case cases[] = {{0, false}, {1, false}, {0x0100, true}, {0xFFFF, true}, {2, true}};
    for (const Case &c : cases) {
        StreamEncoder encoder;
        std::vector<std::string> expected;
        if (c.flags) {
            // A flagged first pair: row 0 lies between the all-1 reference
            // and row 1, so it is all 1.
            encoder.flag(1);
            writeSteps(encoder, runsRow(2, 2, 1));
            encoder.flag(0);
            writeSteps(encoder, runsRow(3, 1, 1));
            writeSteps(encoder, runsRow(1, 1, 1));
            expected = {"1111 1111", "1100 1000", "1110 1000", "1010 0000"};
        } else {
            writeSteps(encoder, runsRow(2, 2, 1));
            writeSteps(encoder, runsRow(3, 1, 1));
            writeSteps(encoder, runsRow(1, 1, 1));
            writeSteps(encoder, runsRow(4, 1, 1));
            expected = {"1100 1000", "1110 1000", "1010 0000", "1111 0100"};
        }
        PairLoop loop(encoder.bytes(), c.pairMode, 8, 4);
        EXPECT_EQ(loop.run(), RESULT_OK) << "pairMode " << c.pairMode;
        EXPECT_EQ(rowsOf(loop.delivered), normalisedAll(expected)) << "pairMode " << c.pairMode;
        EXPECT_EQ(loop.bitsConsumed(), static_cast<int64_t>(encoder.bits.size()))
            << "pairMode " << c.pairMode;
    }
}

TEST(LinePairs, ASingleRowIsAHalfPairWithoutFlagBit) {
    StreamEncoder encoder;
    writeSteps(encoder, {horizontal(1, 3, 0)});
    PairLoop loop(encoder.bytes(), 2, 8, 1);
    EXPECT_EQ(loop.run(), RESULT_OK);
    EXPECT_EQ(rowsOf(loop.delivered), normalisedAll({"1110 0000"}));
    EXPECT_EQ(loop.bitsConsumed(), static_cast<int64_t>(encoder.bits.size()));
    ASSERT_EQ(loop.delivered.size(), 1u);
    EXPECT_EQ(loop.delivered[0].flags, uint32_t{ROW_ALWAYS | ROW_FIRST | ROW_LAST});
}

TEST(LinePairs, NoRowsMeansNoBitsAndNoDeliveries) {
    for (int32_t height : {0, -1, -4, -5}) {
        PairLoop loop({0xFF, 0xFF}, 2, 8, height);
        EXPECT_EQ(loop.run(), RESULT_OK) << height;
        EXPECT_TRUE(loop.delivered.empty()) << height;
        EXPECT_EQ(InstrumentedKernel::counts().reads, 0) << height;
    }
}

// A row that ends with a mode pending: the next pair's flag bit is read
// first, and the pending mode then opens the pair's coded row.
TEST(LinePairs, PendingModesCarryOverThePairBoundary) {
    StreamEncoder encoder;
    encoder.flag(0);
    encoder.pair(V0, HORIZONTAL);       // row 0: V0; row 1: HORIZONTAL ...
    encoder.horizontal(1, 2, 3);
    encoder.pair(V0, VL1);              // ... V0; VL1 stays pending
    encoder.flag(1);
    encoder.pair(V0, V0);               // row 3: VL1, then V0 V0; a V0 stays pending
    PairLoop loop(encoder.bytes(), 2, 8, 4);

    EXPECT_EQ(loop.run(), RESULT_OK);
    const std::string row1 = "1100 0111";
    const std::string row3 = "1000 0111";
    EXPECT_EQ(rowsOf(loop.delivered),
              normalisedAll({"1111 1111", row1, interpolated(row1, row3), row3}));
    EXPECT_EQ(loop.bitsConsumed(), static_cast<int64_t>(encoder.bits.size()));
}

TEST(LinePairs, AnInvalidModeStopsDeliveriesBeforeItsRow) {
    struct Case {
        const char *name;
        void (*write)(StreamEncoder &);
        std::vector<std::string> delivered;
    };
    const Case cases[] = {
        {"in the coded row of a flagged pair",
         [](StreamEncoder &e) {
             e.flag(0);
             writeSteps(e, {horizontal(1, 2, 0), horizontal(1, 3, 0)}); // rows 0 and 1
             e.flag(1);
             e.pair(VR1, 13); // VR1 lands inside row 3; 13 is its next mode
         },
         {"1100 0000", "1110 0000"}},
        {"in the second row of a normal pair",
         [](StreamEncoder &e) {
             e.flag(0);
             e.pair(HORIZONTAL, 14);
             e.horizontal(1, 2, 0);
         },
         {"1100 0000"}},
        {"in the first row",
         [](StreamEncoder &e) {
             e.flag(1);
             e.pair(V0_RUN, V0);
             e.repeatCount(0);
         },
         {}},
    };
    for (const Case &c : cases) {
        StreamEncoder encoder;
        c.write(encoder);
        PairLoop loop(encoder.bytes(), 2, 8, 4);
        EXPECT_EQ(loop.run(), RESULT_INVALID_DATA) << c.name;
        EXPECT_EQ(rowsOf(loop.delivered), normalisedAll(c.delivered)) << c.name;
    }
}

} // namespace
} // namespace zorb
