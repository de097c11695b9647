// Decode work stays linear in the image and the coded bits, on streams
// built to make it large. Every mode but a row's first moves a0 or ends the
// row, so a row takes at most width + 1 modes; a mode costs a bounded number
// of bits (the deepest tree walks plus escapes); the kernel is read once per
// five rows' bytes of those bits. Work is counted, not timed.
#include <gtest/gtest.h>

#include <functional>

#include "decode_harness.h"
#include "lines/coding_line.h"
#include "symbol_writer.h"

namespace zorb::testing {
namespace {

// A pair from a PairModel at its full depth (189) with a two-nibble escape
// (2 x 21), then two runs of three pieces (2 x 180) or a V0_RUN count (71):
// at most 591 bits.
constexpr int64_t BITS_PER_MODE = 591;

enum : int32_t { VR1 = 3, V0 = 4, VL2 = 6, VL4 = 8, HORIZONTAL = 9, PASS = 10, V0_RUN = 11 };

// Alternating pixels 1010... across a row: HORIZONTAL modes with runs 1, 1.
void alternatingRow(SymbolWriter &writer, uint32_t width) {
    for (uint32_t pixel = 0; pixel < width; pixel += 4) {
        writer.pair(HORIZONTAL, HORIZONTAL);
        for (int i = 0; i < 2; ++i) {
            writer.run(1, 1);
            writer.run(0, 1);
        }
    }
}

struct WorkCase {
    const char *name;
    Geometry geometry;
    std::function<std::vector<uint8_t>()> file;
    int32_t result;
    int32_t rows;
    int64_t modes; // -1: not fixed by the case
};

std::vector<uint8_t> v0FloodOverAlternatingRows() {
    // Row 0 alternates; rows 1 to 15 follow it with one V0 per pixel, given
    // by V0_RUNs of 60: 15 x 256 = 64 x 60 modes.
    SymbolWriter writer;
    alternatingRow(writer, 256);
    for (int i = 0; i < 32; ++i) {
        writer.pair(V0_RUN, V0_RUN);
        writer.repeatCount(60);
        writer.repeatCount(60);
    }
    return zorbFile(256, 16, 0, 0, writer.bytes());
}

std::vector<uint8_t> widestAlternatingRows() {
    SymbolWriter writer;
    for (int row = 0; row < 4; ++row)
        alternatingRow(writer, 4096);
    return zorbFile(4096, 4, 0, 0, writer.bytes());
}

std::vector<uint8_t> passFlood() {
    // PASS over an alternating reference moves a0 two pixels at a time.
    SymbolWriter writer;
    alternatingRow(writer, 256);
    for (int i = 0; i < 3 * 64 + 8; ++i)
        writer.pair(PASS, PASS);
    return zorbFile(256, 4, 0, 0, writer.bytes());
}

std::vector<uint8_t> emptyRunsFlood() {
    // HORIZONTAL with runs 0 and 0: the second run stands for the rest of
    // the row, so each such mode ends its row.
    SymbolWriter writer;
    for (int i = 0; i < 10; ++i) {
        writer.pair(HORIZONTAL, HORIZONTAL);
        for (int k = 0; k < 2; ++k) {
            writer.run(1, 0);
            writer.run(0, 0);
        }
    }
    return zorbFile(64, 20, 0, 0, writer.bytes());
}

std::vector<uint8_t> truncatedStream() {
    // Three bytes of a real stream: the reader re-delivers its chunk (those
    // bytes, then zeros) until the rows run out or a symbol is invalid.
    std::vector<uint8_t> file = v0FloodOverAlternatingRows();
    file.resize(24 + 3);
    file[18] = 64; // height
    return file;
}

std::vector<uint8_t> anyStream() { return v0FloodOverAlternatingRows(); }

TEST(BoundedWork, HostileStreamsStayWithinLinearWork) {
    const std::vector<WorkCase> cases = {
        {"V0 flood over alternating rows", {256, 16, 32}, v0FloodOverAlternatingRows, RESULT_OK, 16,
         128 + 15 * 256},
        {"widest rows of alternating pixels", {4096, 4, 512}, widestAlternatingRows, RESULT_OK, 4, 4 * 2048},
        {"PASS flood", {256, 4, 32}, passFlood, RESULT_OK, 4, -1},
        {"HORIZONTAL 0, 0 flood", {64, 20, 8}, emptyRunsFlood, RESULT_OK, 20, 20},
        {"truncated stream re-delivering its chunk", {256, 64, 32}, truncatedStream, -1, -1, -1},
        // bytesPerLine 0: every bit is 0. The first pair is END of the
        // PairModel (V0_RUN, then 12), the count END of the repeat model (64):
        // 64 V0 modes, one per row of width 0, then the invalid 12.
        {"bytesPerLine 0, 40 rows", {100, 40, 0}, anyStream, RESULT_OK, 40, 40},
        {"bytesPerLine 0, 200 rows", {100, 200, 0}, anyStream, RESULT_INVALID_DATA, 64, 64},
        {"width beyond the row bytes", {4000, 16, 32}, v0FloodOverAlternatingRows, RESULT_OK, 16, -1},
    };
    for (const WorkCase &c : cases) {
        SCOPED_TRACE(c.name);
        const DecodeOutcome outcome = decodeFile(c.file(), c.geometry);
        if (c.result != -1) {
            EXPECT_EQ(outcome.result, c.result);
        }
        if (c.rows != -1) {
            EXPECT_EQ(static_cast<int32_t>(outcome.rows.size()), c.rows);
        }
        if (c.modes != -1) {
            EXPECT_EQ(outcome.work.modes, c.modes);
        }
        EXPECT_EQ(outcome.outstandingBlocks, 0);
        EXPECT_EQ(outcome.openHandles, 0);

        const int64_t width = std::min<int64_t>(c.geometry.width, 8 * int64_t{c.geometry.bytesPerLine});
        const WorkCounters &work = outcome.work;
        EXPECT_LE(work.maxRowModes, width + 1) << "a row took more modes than it has pixels";
        EXPECT_LE(work.codedRows, c.geometry.height);
        EXPECT_LE(work.bits, (work.modes + 1) * BITS_PER_MODE + work.codedRows);
        const int64_t chunkBits = 8 * std::max<int64_t>(5 * int64_t{c.geometry.bytesPerLine}, 1);
        EXPECT_LE(outcome.counts.reads, 3 + work.bits / chunkBits + 1);
    }
}

// A VL mode that lands at or below a0 only flips the colour. No encoder of
// ours writes one, yet a stream of them is defined and could go on without
// moving a0: at b1 = width with pairMode 0, VL4 lands at width - 4, and
// again there, for as long as bits come (a re-delivered chunk of 0-bits
// brings VL4 for ever). Within the file's bytes their number is bounded by
// its length; past its end the row's mode bound ends such a decode.
std::vector<uint8_t> stalledModes(int32_t pairs, bool endWithInvalidMode) {
    SymbolWriter writer;
    for (int32_t i = 0; i < pairs; ++i)
        writer.pair(VL4, VL4);
    if (endWithInvalidMode)
        writer.pair(12, V0); // mode 12 ends the decode
    std::vector<uint8_t> file = zorbFile(16, 2, 0, 0, writer.bytes());
    if (!endWithInvalidMode) // a whole chunk of 0-bits, re-delivered for ever: VL4 each time
        file.resize(file.size() + 2 * 5 * 2, 0);
    return file;
}

TEST(BoundedWork, ModesThatDoNotMoveA0) {
    const int64_t bound = static_cast<int64_t>(maxModesPerRow(16));
    {
        SCOPED_TRACE("a re-delivered chunk of VL4");
        const std::vector<uint8_t> file = stalledModes(40, false);
        const DecodeOutcome outcome = decodeFile(file, Geometry{16, 2, 2});
        EXPECT_EQ(outcome.result, RESULT_INVALID_DATA);
        EXPECT_TRUE(outcome.rows.empty());
        // Row 0 takes what the file's bits hold (two modes a bit at most),
        // then at most one budget past the end of the file.
        EXPECT_GT(outcome.work.modes, bound);
        EXPECT_LE(outcome.work.modes, 2 * 8 * static_cast<int64_t>(file.size()) + bound);
        EXPECT_EQ(outcome.openHandles, 0);
        EXPECT_EQ(outcome.outstandingBlocks, 0);
    }
    {
        SCOPED_TRACE("1000 VL4 modes in the file, then an invalid one");
        const DecodeOutcome outcome = decodeFile(stalledModes(500, true), Geometry{16, 2, 2});
        EXPECT_EQ(outcome.result, RESULT_INVALID_DATA);
        EXPECT_TRUE(outcome.rows.empty());
        // All of them are applied: the decode ends at the invalid mode, not at the bound.
        EXPECT_EQ(outcome.work.modes, 1000);
    }
}

// Modes that stay on a0 are defined: a row of width 8 and pairMode 0 with
// more of them than the mode bound, all in the file, decodes. VL2 lands at
// 6 and paints 0..5, each further VL2 lands on a0 = 6 and flips the
// colour, and HORIZONTAL(7, 0) in colour 0 ends the row.
TEST(BoundedWork, ModesOnA0WithinTheFileDecode) {
    ASSERT_GT(102u, maxModesPerRow(8));
    for (uint16_t height : {1, 2}) {
        // 101 VL2, then HORIZONTAL; with two rows, row 0 is a single V0.
        SymbolWriter writer;
        if (height == 2)
            writer.pair(V0, VL2);
        for (int i = 0; i < 50; ++i)
            writer.pair(VL2, VL2);
        if (height == 2)
            writer.pair(HORIZONTAL, V0); // the V0 is never delivered
        else
            writer.pair(VL2, HORIZONTAL);
        writer.run(0, 7);
        writer.run(1, 0);
        const DecodeOutcome outcome =
            decodeFile(zorbFile(8, height, 0, 0, writer.bytes()), Geometry{8, height, 1});
        SCOPED_TRACE(height);
        ASSERT_EQ(outcome.result, RESULT_OK);
        ASSERT_EQ(outcome.rows.size(), height);
        EXPECT_EQ(outcome.rows.front()[0], height == 2 ? 0xFF : 0xFC);
        EXPECT_EQ(outcome.rows.back()[0], 0xFC);
        EXPECT_GT(outcome.work.maxRowModes, static_cast<int64_t>(maxModesPerRow(8)));
    }
}

// The V0 modes owed by a V0_RUN are applied at once, and count against the
// row's budget as one by one. Row 0 paints 1100 1100 ...; row 1 stalls at
// a0 = 2 with VL4 (b1 - 4 lands at or below a0) until two modes of its
// budget are left, then a PASS ends the file on a byte boundary. Past it
// the reader hands out 0-bits: END of the new pair model of context 10,
// read as a V0_RUN, whose count (END of the repeat model) is 64. Its first
// V0 takes one of the two modes; the rest would pass the budget, so the row
// ends there, as the plain path would end it a mode later.
TEST(BoundedWork, TheModeBoundCutsARowInsideARunOfV0ModesPastTheEndOfTheFile) {
    for (uint32_t width = 32; width <= 256; width += 8) {
        const int64_t budget = static_cast<int64_t>(maxModesPerRow(width));
        const int64_t stalls = budget - 4; // VL4 modes of row 1
        SymbolWriter writer;
        for (uint32_t pixel = 0; pixel < width; pixel += 8) {
            writer.pair(HORIZONTAL, HORIZONTAL);
            for (int i = 0; i < 4; ++i)
                writer.run(i % 2 == 0 ? 1 : 0, 2);
        }
        writer.pair(V0, VL4);
        for (int64_t i = 0; i < (stalls - 2) / 2; ++i)
            writer.pair(VL4, VL4);
        writer.pair(VL4, PASS);
        if (writer.bitCount() % 8 != 0)
            continue; // padding bits would be read before the file's end
        SCOPED_TRACE("width " + std::to_string(width));
        const std::vector<uint8_t> file = zorbFile(static_cast<uint16_t>(width), 2, 0, 0, writer.bytes());
        ASSERT_LE(file.size(), 24u + 5 * 64); // within the first chunk, so 0-bits follow
        const DecodeOutcome outcome = decodeFile(file, Geometry{width, 2, 64});
        EXPECT_EQ(outcome.result, RESULT_INVALID_DATA);
        EXPECT_EQ(outcome.rows.size(), 1u);
        // Row 0's modes, row 1's V0, stalls and PASS, and the run's first V0.
        EXPECT_EQ(outcome.work.modes, static_cast<int64_t>(width / 4) + 1 + stalls + 1 + 1);
        EXPECT_EQ(outcome.work.maxRowModes, budget - 1);
        return;
    }
    FAIL() << "no width gives a stream that ends on a byte boundary";
}

} // namespace
} // namespace zorb::testing
