// The change list of a row must say what a scan of the row's bitmap says:
// the recorder, fed the flips of the colour a decode makes, lists exactly
// the row's changing elements, and b1, b2 and the landings of a V0 chain found by
// stepping through the list are those the bitmap scans find. A row with
// more changes than the list holds is marked incomplete.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <random>
#include <vector>

#include "decoder_fixture.h"
#include "mode_script.h"
#include "lines/coding_line.h"
#include "lines/mode_geometry.h"
#include "lines/row_changes.h"
#include "lines/row_scan.h"

namespace zorb {
namespace {

// A row of width pixels with runs of random lengths (mean chosen per row),
// and random bits past width in its last byte.
std::vector<uint8_t> randomRow(std::mt19937 &random, uint32_t width) {
    std::vector<uint8_t> line((width + 7) / 8 + 1, 0);
    const uint32_t meanRun = 1 + random() % 40;
    int32_t colour = random() % 2;
    for (uint32_t p = 0; p < 8 * line.size();) {
        for (uint32_t run = 1 + random() % (2 * meanRun); run > 0 && p < 8 * line.size(); --run, ++p)
            if (colour || (p >= width && random() % 2))
                line[p >> 3] |= pixelMask[p & 7];
        colour ^= 1;
    }
    return line;
}

// The changing elements by their definition, pixel by pixel.
std::vector<uint32_t> plainChanges(const std::vector<uint8_t> &line, uint32_t width) {
    std::vector<uint32_t> changes;
    int32_t before = 1;
    for (uint32_t p = 0; p < width; ++p) {
        if (pixelAt(line.data(), p) != before)
            changes.push_back(p);
        before = pixelAt(line.data(), p);
    }
    return changes;
}

// Feeds a row's changes to a recorder as a decoder could: the flips of the
// colour at every change, with pairs of flips at one pixel between them
// (which cancel), room asked for before every two, and flips at or past
// width at the end.
void recordRow(std::mt19937 &random, const std::vector<uint8_t> &line, uint32_t width, RowChanges &list) {
    ChangeRecorder recorder(list);
    std::vector<uint32_t> flips;
    uint32_t previous = 0;
    for (uint32_t change : plainChanges(line, width)) {
        for (int extra = random() % 4 == 0 ? 1 + random() % 2 : 0; extra > 0; --extra) {
            const uint32_t at = previous + random() % (change - previous + 1);
            flips.push_back(at);
            flips.push_back(at);
        }
        flips.push_back(change);
        previous = change;
    }
    for (uint32_t beyond = random() % 3; beyond > 0; --beyond)
        flips.push_back(width + random() % 5);
    std::sort(flips.begin(), flips.end());
    for (size_t i = 0; i < flips.size(); ++i) {
        if (i % 2 == 0)
            recorder.room(2);
        recorder.flip(flips[i]);
    }
    recorder.finish(width);
}

TEST(RowChanges, RecorderListsTheChangingElementsOfRandomRows) {
    std::mt19937 random(11);
    auto list = std::make_unique<RowChanges>();
    for (uint32_t width : {0u, 1u, 2u, 7u, 8u, 9u, 63u, 64u, 65u, 200u, 1728u}) {
        for (int trial = 0; trial < 30; ++trial) {
            const std::vector<uint8_t> line = randomRow(random, width);
            recordRow(random, line, width, *list);
            const std::vector<uint32_t> expected = plainChanges(line, width);
            if (expected.size() > ROW_CHANGES_CAPACITY) {
                ASSERT_EQ(list->complete, 0u) << "width " << width;
            } else if (expected.size() + 2 <= ROW_CHANGES_CAPACITY) {
                ASSERT_EQ(list->complete, 1u) << "width " << width;
            }
            if (list->complete) {
                ASSERT_EQ(std::vector<uint32_t>(list->at, list->at + list->count), expected) << "width " << width;
            }
            for (uint32_t i = 0; i < ROW_CHANGES_ENDS; ++i)
                EXPECT_EQ(list->at[list->count + i], width) << "end " << i;
        }
    }
}

TEST(RowChanges, StepsToTheB1B2AndV0LandingsThatTheBitmapScansFind) {
    std::mt19937 random(12);
    auto list = std::make_unique<RowChanges>();
    for (uint32_t width : {1u, 2u, 7u, 8u, 9u, 63u, 64u, 65u, 130u, 1728u}) {
        for (int trial = 0; trial < 20; ++trial) {
            const std::vector<uint8_t> line = randomRow(random, width);
            recordRow(random, line, width, *list);
            if (!list->complete)
                continue;
            ASSERT_EQ(list->at[0], initialB1(line.data(), width)) << "width " << width;
            for (int32_t colour = 0; colour <= 1; ++colour) {
                // One cursor carried along the row, as a decode carries it.
                uint32_t first = 0;
                for (uint32_t a0 = 0; a0 < width; ++a0) {
                    const uint32_t index = b1Index(*list, first, a0, colour);
                    const uint32_t b1 = findB1(line.data(), width, a0, colour);
                    ASSERT_EQ(list->at[index], b1) << "width " << width << " a0 " << a0 << " colour " << colour;
                    if (b1 != width) {
                        ASSERT_EQ(list->at[index + 1], passLanding(line.data(), width, b1).a1) << "a0 " << a0;
                    }
                    uint32_t fresh = 0;
                    ASSERT_EQ(b1Index(*list, fresh, a0, colour), index);
                }
            }
            // A V0 chain starts at a change whose pixel has the colour then current.
            for (uint32_t index = 0; index < list->count; ++index) {
                for (uint32_t count : {1u, 2u, 3u, 5u, 62u}) {
                    uint32_t listedTaken = 0;
                    uint32_t scannedTaken = 0;
                    const uint32_t last = followListedChanges(*list, index, count, listedTaken);
                    const uint32_t end = followChanges(line.data(), width, list->at[index], count, scannedTaken);
                    ASSERT_EQ(list->at[last], end) << "width " << width << " change " << index << " count " << count;
                    ASSERT_EQ(listedTaken, scannedTaken);
                }
            }
        }
    }
}

// A listed decode finds each b1 by stepping from the one before: after a
// vertical mode from its landing, after PASS two changes on, after
// HORIZONTAL by a search from the change below b1. Walked through random
// rows with random modes (VL modes at b1 = width included, which step
// again and again past the last change), every b1 must be the one the
// bitmap scan finds, at an index of the colour's parity within the ends.
TEST(RowChanges, StepsFromEachB1ToTheNextAsTheBitmapScanFindsIt) {
    std::mt19937 random(14);
    auto list = std::make_unique<RowChanges>();
    for (uint32_t width : {1u, 2u, 7u, 9u, 64u, 65u, 130u, 1728u}) {
        for (int trial = 0; trial < 40; ++trial) {
            const std::vector<uint8_t> line = randomRow(random, width);
            recordRow(random, line, width, *list);
            if (!list->complete)
                continue;
            uint32_t a0 = 0;
            int32_t colour = 1;
            uint32_t index = 0;
            for (int modes = 0; modes < 4000; ++modes) {
                const uint32_t b1 = list->at[index];
                const uint32_t kind = random() % 8;
                if (kind < 5) { // vertical: VR4 .. VL4 land b1 + 4 .. b1 - 4, no lower than a0
                    const int64_t landing = int64_t{b1} + static_cast<int32_t>(random() % 9) - 4;
                    const uint32_t to = landing < int64_t{a0} ? a0 : static_cast<uint32_t>(landing);
                    if (to >= width)
                        break;
                    a0 = to;
                    colour ^= 1;
                    index = b1IndexAfterVertical(*list, index, a0);
                } else if (kind < 7) { // horizontal: two runs
                    a0 += random() % 3 == 0 ? random() % 200 : random() % 6;
                    if (a0 >= width)
                        break;
                    uint32_t first = index - (index != 0 ? 1 : 0);
                    index = b1Index(*list, first, a0, colour);
                } else { // PASS to b2
                    if (b1 == width)
                        break;
                    a0 = list->at[index + 1];
                    if (a0 >= width)
                        break;
                    index += 2;
                }
                ASSERT_EQ(list->at[index], findB1(line.data(), width, a0, colour))
                    << "width " << width << " a0 " << a0 << " colour " << colour << " kind " << kind;
                ASSERT_EQ(index % 2, static_cast<uint32_t>(colour ^ 1)) << "a0 " << a0;
                ASSERT_LE(index, list->count + 1) << "a0 " << a0;
            }
        }
    }
}

// A V0 run's landings join the list as one copy of the reference list's
// entries, in groups: at either end of a full list, the copy lists exactly
// the landings and stays inside both lists (ASan checks the heap blocks).
TEST(RowChanges, LandingsCopiedInGroupsListExactlyTheLandings) {
    auto reference = std::make_unique<RowChanges>();
    reference->count = ROW_CHANGES_CAPACITY;
    reference->complete = 1;
    for (uint32_t i = 0; i < ROW_CHANGES_CAPACITY; ++i)
        reference->at[i] = 3 * i + 1;
    reference->at[ROW_CHANGES_CAPACITY] = reference->at[ROW_CHANGES_CAPACITY + 1] = 3 * ROW_CHANGES_CAPACITY;
    for (uint32_t n : {1u, 2u, 3u, 4u, 5u, 7u, 8u, 9u, 15u, 16u, 17u, 33u, 62u}) {
        // from the start of the reference list into an empty list, and
        // from its end into a list that the copy fills up
        for (const uint32_t before : {0u, ROW_CHANGES_CAPACITY - n}) {
            const uint32_t from = before == 0 ? 0 : ROW_CHANGES_CAPACITY - n;
            auto list = std::make_unique<RowChanges>();
            ChangeRecorder recorder(*list);
            for (uint32_t i = 0; i < before; ++i)
                recorder.flip(3 * i);
            ASSERT_TRUE(recorder.room(n));
            recorder.flipAll(reference->at + from, n);
            recorder.finish(3 * ROW_CHANGES_CAPACITY + 1);
            ASSERT_EQ(list->complete, 1u);
            ASSERT_EQ(list->count, before + n) << "n " << n;
            for (uint32_t i = 0; i < n; ++i)
                ASSERT_EQ(list->at[before + i], reference->at[from + i]) << "n " << n << " entry " << i;
            EXPECT_EQ(list->at[before + n], 3 * ROW_CHANGES_CAPACITY + 1);
        }
    }
}

// Alternating pixels give width changes when pixel 0 is 0.
std::vector<uint8_t> alternatingRow(uint32_t width) {
    std::vector<uint8_t> line((width + 7) / 8, 0);
    for (uint32_t p = 1; p < width; p += 2)
        line[p >> 3] |= pixelMask[p & 7];
    return line;
}

TEST(RowChanges, ARowBeyondTheCapacityIsMarkedIncomplete) {
    std::mt19937 random(13);
    auto list = std::make_unique<RowChanges>();
    // Room is asked for two flips at a time, so a row within two changes
    // of the capacity may already be given up.
    const struct {
        uint32_t width;
        uint32_t complete;
    } cases[] = {
        {ROW_CHANGES_CAPACITY - 2, 1},
        {ROW_CHANGES_CAPACITY + 1, 0},
        {3 * ROW_CHANGES_CAPACITY, 0},
    };
    for (const auto &c : cases) {
        const std::vector<uint8_t> line = alternatingRow(c.width);
        ASSERT_EQ(plainChanges(line, c.width).size(), c.width);
        recordRow(random, line, c.width, *list);
        EXPECT_EQ(list->complete, c.complete) << c.width;
        if (c.complete) {
            EXPECT_EQ(std::vector<uint32_t>(list->at, list->at + list->count), plainChanges(line, c.width));
        }
        for (uint32_t i = 0; i < ROW_CHANGES_ENDS; ++i)
            EXPECT_EQ(list->at[list->count + i], c.width) << c.width << " end " << i;
    }
    listNoChanges(*list, 40);
    EXPECT_EQ(list->complete, 1u);
    for (uint32_t i = 0; i < ROW_CHANGES_ENDS; ++i)
        EXPECT_EQ(list->at[i], 40u) << "end " << i;
}

// What decoding rows one after another gives: each row's pixels and the
// reader's position after it, up to the first row that fails.
struct RowsDecoded {
    std::vector<std::vector<uint8_t>> rows;
    std::vector<int64_t> bits;
    bool failed = false;
    int32_t againstIncomplete = 0; // rows coded against a list that did not fit
};

// Decodes 30 rows, the first against a random row, each later one against
// the row before, from a random script of vertical modes, passes and V0
// runs (which move, drop and copy the reference's changes), with the
// change lists carried from row to row or with none (bitmap scans). With
// lists, every complete list must be the changes of its row.
RowsDecoded decodeScriptedRows(uint32_t seed, uint32_t width, uint32_t pairMode, bool listed,
                               bool denseStart = false) {
    std::mt19937 random(seed);
    const uint32_t bytesPerLine = (width + 7) / 8 + seed % 2;
    std::vector<uint8_t> ref = randomRow(random, width);
    if (denseStart) {
        // A few changes more than fit: alternating pixels at the start.
        for (uint32_t p = 0; p < ROW_CHANGES_CAPACITY + 40 && p < width; ++p)
            ref[p >> 3] = static_cast<uint8_t>((ref[p >> 3] & ~pixelMask[p & 7]) | (p % 2 ? pixelMask[p & 7] : 0));
    }
    ref.resize(bytesPerLine + 1, 0xFF);
    std::vector<uint8_t> cur(bytesPerLine + 1, 0xFF);
    auto refChanges = std::make_unique<RowChanges>();
    auto curChanges = std::make_unique<RowChanges>();
    recordRow(random, ref, width, *refChanges);

    std::vector<testing::ModeStep> script;
    for (int i = 0; i < 3000; ++i) {
        const uint32_t pick = random() % 20;
        if (pick < 7)
            script.push_back(testing::step(V0));
        else if (pick < 15)
            script.push_back(testing::step(static_cast<int32_t>(random() % 9)));
        else if (pick < 18)
            script.push_back(testing::step(PASS));
        else
            script.push_back(testing::v0Run(2 + static_cast<int32_t>(random() % 30)));
    }
    testing::StreamEncoder encoder;
    writeSteps(encoder, script);
    testing::TestDecoder decoder(encoder.bytes(), testing::DecoderOptions{.pairMode = pairMode});

    RowsDecoded out;
    for (int row = 0; row < 30; ++row) {
        const LineGeometry geometry{width, bytesPerLine};
        out.againstIncomplete += refChanges->complete == 0;
        const bool ok = listed ? decodeRow(ref.data(), *refChanges, cur.data(), *curChanges, geometry,
                                           decoder.endOfRowRule(), decoder.streams)
                               : decodeRow(ref.data(), cur.data(), geometry, decoder.endOfRowRule(), decoder.streams);
        if (!ok) {
            out.failed = true;
            break;
        }
        out.rows.push_back(cur);
        out.bits.push_back(decoder.bitsConsumed());
        if (listed && curChanges->complete) {
            EXPECT_EQ(std::vector<uint32_t>(curChanges->at, curChanges->at + curChanges->count),
                      plainChanges(cur, width))
                << "seed " << seed << " row " << row;
            EXPECT_EQ(curChanges->at[curChanges->count], width);
        }
        std::swap(ref, cur);
        std::swap(refChanges, curChanges);
    }
    return out;
}

TEST(RowChanges, RowsDecodedWithListsAreTheRowsDecodedWithScans) {
    for (uint32_t seed = 0; seed < 200; ++seed) {
        const uint32_t width = std::array<uint32_t, 5>{13, 64, 100, 333, 1200}[seed % 5];
        const uint32_t pairMode = seed % 3 == 0 ? 0 : 2;
        const RowsDecoded listed = decodeScriptedRows(seed, width, pairMode, true);
        const RowsDecoded scanned = decodeScriptedRows(seed, width, pairMode, false);
        ASSERT_FALSE(scanned.failed) << "seed " << seed;
        ASSERT_EQ(listed.rows, scanned.rows) << "seed " << seed;
        ASSERT_EQ(listed.bits, scanned.bits) << "seed " << seed;
    }
}

// A reference with more changes than a list holds: the rows coded against
// it scan the bitmap, list their own changes again, and once a row fits,
// the rows after it step through lists.
TEST(RowChanges, RowsAfterARowBeyondTheCapacityAreTheRowsDecodedWithScans) {
    int32_t againstIncomplete = 0;
    int32_t rows = 0;
    for (uint32_t seed = 0; seed < 20; ++seed) {
        const uint32_t width = 2 * ROW_CHANGES_CAPACITY + 5 + 37 * seed;
        const RowsDecoded listed = decodeScriptedRows(seed, width, 2, true, true);
        const RowsDecoded scanned = decodeScriptedRows(seed, width, 2, false, true);
        ASSERT_FALSE(scanned.failed) << "seed " << seed;
        ASSERT_EQ(listed.rows, scanned.rows) << "seed " << seed;
        ASSERT_EQ(listed.bits, scanned.bits) << "seed " << seed;
        againstIncomplete += listed.againstIncomplete;
        rows += static_cast<int32_t>(listed.rows.size());
    }
    EXPECT_GT(againstIncomplete, 20) << "rows coded against lists that did not fit";
    EXPECT_LT(againstIncomplete, rows) << "rows coded against lists that fit";
}

} // namespace
} // namespace zorb
