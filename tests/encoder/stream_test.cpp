// The stream writer against explicit mode plans: bits where the decoder reads them.
#include <gtest/gtest.h>

#include "encoder/file_header_writer.h"
#include "encoder/mode_stream_sink.h"
#include "module_round_trip.h"

namespace zorb::test {
namespace {

std::vector<uint8_t> fileFromPlan(uint16_t width, uint16_t height, uint8_t flagsByte, uint16_t pairMode,
                                  const std::vector<StreamEvent> &events) {
    std::vector<uint8_t> file = makeFileHeader(width, height, flagsByte, pairMode);
    std::string error;
    EXPECT_TRUE(writeModeStream(events, (flagsByte & 0xC0) ? 6 : 3, file, error)) << error;
    return file;
}

// Rows of a decoded image as bytes in the file's polarity (1-bits black here).
std::vector<uint8_t> rowBytes(const BilevelImage &image) { return image.bits; }

TEST(EncoderStream, ForcedChoicesReproduceTheEndToEndExample) {
    // (HORIZONTAL, VR1) in context 4 with runs 4 and 0, then (VL2, V0) in context 3.
    const std::vector<StreamEvent> events = {
        StreamEvent::horizontal(1, 4, 0),
        StreamEvent::vertical(VR1, 1),
        StreamEvent::vertical(VL2, 0),
        StreamEvent::vertical(V0, 1),
    };
    const std::vector<uint8_t> file = fileFromPlan(8, 2, 0x00, 0, events);
    ASSERT_EQ(file.size(), 29u);
    const std::vector<uint8_t> stream(file.begin() + 24, file.end());
    EXPECT_EQ(stream, (std::vector<uint8_t>{0xE4, 0x38, 0x90, 0x23, 0x68}));
    const std::optional<BilevelImage> decoded = decodeWithModule(file);
    ASSERT_TRUE(decoded.has_value());
    // flagsByte 0: 0-bits are black, so the image is the inverse of the rows.
    EXPECT_EQ(rowBytes(*decoded), (std::vector<uint8_t>{0x0F, 0x04}));
}

// Each plan below is decoded by the module; the rows are given in the file's
// bits (flagsByte 1: 1-bits black).
struct PlanCase {
    const char *name;
    uint16_t width, height, pairMode;
    std::vector<StreamEvent> events;
    std::vector<uint8_t> rows;
};

StreamEvent v0Run(int8_t colour, int32_t count) {
    StreamEvent event = StreamEvent::vertical(V0, colour);
    event.v0RunCount = count;
    return event;
}

StreamEvent deferred(int32_t mode, int8_t colour) {
    StreamEvent event = StreamEvent::vertical(mode, colour);
    event.deferred = true;
    return event;
}

TEST(EncoderStream, PlansWithRunsHandBacksAndFlagsDecodeAsPlanned) {
    const StreamEvent flag0 = StreamEvent::pairFlagBit(0);
    const StreamEvent flag1 = StreamEvent::pairFlagBit(1);
    const std::vector<PlanCase> cases = {
        // A V0_RUN of 3 spanning three all-1 rows, then its pair's second mode.
        {"V0_RUN across rows", 8, 4, 0,
         {v0Run(1, 3), StreamEvent::vertical(V0, 1), StreamEvent::vertical(V0, 1),
          StreamEvent::horizontal(1, 2, 0)},
         {0xFF, 0xFF, 0xFF, 0xC0}},
        // A V0_RUN as the second mode of a pair: its count comes when it is
        // delivered, and its V0 modes run on into the next row.
        {"V0_RUN second in pair", 8, 3, 0,
         {StreamEvent::horizontal(1, 4, 0), v0Run(1, 4), StreamEvent::vertical(V0, 0),
          StreamEvent::vertical(V0, 1), StreamEvent::vertical(V0, 0)},
         {0xF0, 0xF0, 0xF0}},
        // The second pair's flag bit falls between the two modes of a mode
        // pair; VR2 ends row 2 at b1 = width and is handed back as row 3's
        // first mode.
        {"flag inside a mode pair, hand-back", 8, 4, 2,
         {flag0, StreamEvent::horizontal(1, 3, 0), StreamEvent::vertical(V0, 1), StreamEvent::vertical(V0, 0),
          flag0, StreamEvent::vertical(VR1, 1), StreamEvent::vertical(VR2, 0), deferred(VR2, 1),
          StreamEvent::vertical(V0, 0)},
         {0xE0, 0xE0, 0xF0, 0xFC}},
        // A flagged pair codes only its second row; the first row of 1-bits
        // comes from interpolation against the all-1 reference.
        {"flagged first pair", 8, 3, 0xFFFF,
         {flag1, StreamEvent::horizontal(1, 0, 0), StreamEvent::horizontal(1, 5, 0)},
         {0xFF, 0x00, 0xF8}},
        // VL3 at b1 = width with pairMode 0 lands inside the row.
        {"VL3 inside the row", 8, 1, 0, {StreamEvent::vertical(VL3, 1), StreamEvent::vertical(V0, 0)}, {0xF8}},
    };
    for (const PlanCase &c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> file = fileFromPlan(c.width, c.height, 0x01, c.pairMode, c.events);
        const std::optional<BilevelImage> decoded = decodeWithModule(file);
        ASSERT_TRUE(decoded.has_value());
        EXPECT_EQ(rowBytes(*decoded), c.rows);
    }
}

TEST(EncoderStream, TensOfThousandsOfPairsInOneContextStayInStep) {
    // Two HORIZONTAL modes per row: every pair is (HORIZONTAL, HORIZONTAL) in
    // context 9, far more than the rebuild weight, and every run model
    // rebuilds too. Widths vary so that the rebuilt trees matter.
    const uint16_t width = 120, height = 50000;
    std::vector<StreamEvent> events;
    std::vector<uint8_t> expected;
    uint32_t seed = 1;
    for (uint32_t y = 0; y < height; ++y) {
        seed = seed * 1103515245u + 12345u;
        const int32_t a = static_cast<int32_t>((seed >> 16) % 40), b = 1 + static_cast<int32_t>((seed >> 8) % 30);
        const int32_t c = 1 + static_cast<int32_t>((seed >> 4) % 40);
        events.push_back(StreamEvent::horizontal(1, a, b));
        events.push_back(StreamEvent::horizontal(1, c, 0));
        std::vector<uint8_t> row(15, 0);
        for (int32_t x = 0; x < width; ++x)
            if (x < a || (x >= a + b && x < a + b + c))
                row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
        expected.insert(expected.end(), row.begin(), row.end());
    }
    const std::vector<uint8_t> file = fileFromPlan(width, height, 0x01, 0, events);
    const std::optional<BilevelImage> decoded = decodeWithModule(file);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_TRUE(rowBytes(*decoded) == expected);
}

// Rows of width 8 with flag bits (pair mode 2): whole rows of 1-bits, each
// a single V0 against a row of 1-bits, in stretches of the given lengths,
// each stretch followed by a row of `ones` 1-bits from HORIZONTAL and a
// HORIZONTAL row of 1-bits that returns to the all-1 reference.
struct StretchPlan {
    std::vector<StreamEvent> events;
    std::vector<uint8_t> rows;
};

StretchPlan stretchPlan(const std::vector<int32_t> &stretches) {
    std::vector<StreamEvent> modes;
    StretchPlan plan;
    int32_t ones = 1;
    for (const int32_t stretch : stretches) {
        for (int32_t k = 0; k < stretch; ++k) {
            modes.push_back(StreamEvent::vertical(V0, 1));
            plan.rows.push_back(0xFF);
        }
        modes.push_back(StreamEvent::horizontal(1, ones, 0));
        plan.rows.push_back(static_cast<uint8_t>(0xFF00 >> ones));
        modes.push_back(StreamEvent::horizontal(1, 8, 0));
        plan.rows.push_back(0xFF);
        ones = ones % 7 + 1;
    }
    // A flag bit before every pair but a final half pair.
    for (size_t r = 0; r < modes.size(); ++r) {
        if (r % 2 == 0 && r + 1 < modes.size())
            plan.events.push_back(StreamEvent::pairFlagBit(0));
        plan.events.push_back(modes[r]);
    }
    return plan;
}

TEST(EncoderStream, ASinkFedInPiecesWritesWhatItWritesFedAtOnce) {
    // Stretches around the V0_RUN limit of 63, split across pairs and flags,
    // over many thousand events: the sink forgets what it has written as it
    // goes, while a run of V0 modes or a pair is still open.
    std::vector<int32_t> stretches;
    for (int repeat = 0; repeat < 20; ++repeat)
        stretches.insert(stretches.end(), {1, 2, 3, 62, 63, 64, 65, 126, 130, 1, 0, 2});
    const StretchPlan plan = stretchPlan(stretches);
    const uint16_t height = static_cast<uint16_t>(plan.rows.size());
    auto sinkFile = [&](size_t piece) {
        std::vector<uint8_t> file = makeFileHeader(8, height, 0x01, 2);
        ModeStreamSink sink(file, 3, true);
        std::string error;
        for (size_t i = 0; i < plan.events.size(); i += piece)
            EXPECT_TRUE(sink.add(plan.events.data() + i, std::min(piece, plan.events.size() - i), error)) << error;
        EXPECT_TRUE(sink.finish(error)) << error;
        return file;
    };
    const std::vector<uint8_t> whole = sinkFile(plan.events.size());
    for (const size_t piece : {size_t{1}, size_t{2}, size_t{7}, size_t{64}, size_t{4099}})
        EXPECT_EQ(sinkFile(piece), whole) << "pieces of " << piece;

    // Grouped into V0_RUNs it is shorter than V0 by V0, and decodes the same.
    const std::vector<uint8_t> ungrouped = fileFromPlan(8, height, 0x01, 2, plan.events);
    EXPECT_LT(whole.size(), ungrouped.size());
    for (const std::vector<uint8_t> *file : {&whole, &ungrouped}) {
        const std::optional<BilevelImage> decoded = decodeWithModule(*file);
        ASSERT_TRUE(decoded.has_value());
        EXPECT_EQ(rowBytes(*decoded), plan.rows);
    }
}

TEST(EncoderStream, PlansThatCannotBeCodedAreRefused) {
    struct Refused {
        const char *name;
        std::vector<StreamEvent> events;
        int32_t level2EscapeBits;
    };
    StreamEvent tooLong = StreamEvent::horizontal(1, 4096, 0);
    StreamEvent overCount = v0Run(1, 64);
    StreamEvent runOnVr1 = StreamEvent::vertical(VR1, 1);
    runOnVr1.v0RunCount = 2;
    const std::vector<Refused> cases = {
        {"run above 4095 with 3-bit escapes", {tooLong}, 3},
        {"run above 32767", {StreamEvent::horizontal(1, 10, 32768)}, 6},
        {"V0_RUN count above 63", {overCount}, 3},
        {"V0_RUN on another mode", {runOnVr1}, 3},
        {"other mode while V0 modes are owed", {v0Run(1, 2), StreamEvent::vertical(VR1, 1)}, 3},
        {"mode 11 delivered to a row", {StreamEvent::vertical(V0_RUN, 1)}, 3},
        {"escape width 4", {StreamEvent::vertical(V0, 1)}, 4},
    };
    for (const Refused &c : cases) {
        std::vector<uint8_t> out = {1, 2, 3};
        std::string error;
        EXPECT_FALSE(writeModeStream(c.events, c.level2EscapeBits, out, error)) << c.name;
        EXPECT_FALSE(error.empty()) << c.name;
        EXPECT_EQ(out, (std::vector<uint8_t>{1, 2, 3})) << c.name;
    }
}

} // namespace
} // namespace zorb::test
