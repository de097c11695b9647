// The change list of a row must say what a scan of the row's bitmap says:
// the recorder, fed a row's segments in any split, lists exactly the row's
// changing elements, and b1, b2 and the landings of a V0 chain found by
// stepping through the list are those the bitmap scans find. A row with
// more changes than the list holds is marked incomplete.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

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

// Feeds the row to a recorder as a decoder could: every run cut into
// pieces at random places, with empty segments between, and a last
// segment that overshoots width.
void recordRow(std::mt19937 &random, const std::vector<uint8_t> &line, uint32_t width, RowChanges &list) {
    ChangeRecorder recorder(list, width);
    uint32_t p = 0;
    while (p < width) {
        const int32_t colour = pixelAt(line.data(), p);
        uint32_t end = p;
        while (end < width && pixelAt(line.data(), end) == colour)
            ++end;
        while (p < end) {
            const uint32_t piece = std::min<uint32_t>(end - p, 1 + random() % 12);
            if (random() % 4 == 0)
                recorder.segment(p, p, 1 - colour);
            recorder.segment(p, end == width && p + piece == end ? end + random() % 9 : p + piece, colour);
            p += piece;
        }
    }
    recorder.segment(width, width + 5, random() % 2);
    recorder.finish();
}

TEST(RowChanges, RecorderListsTheChangingElementsOfRandomRows) {
    std::mt19937 random(11);
    auto list = std::make_unique<RowChanges>();
    for (uint32_t width : {0u, 1u, 2u, 7u, 8u, 9u, 63u, 64u, 65u, 200u, 1728u}) {
        for (int trial = 0; trial < 30; ++trial) {
            const std::vector<uint8_t> line = randomRow(random, width);
            recordRow(random, line, width, *list);
            const std::vector<uint32_t> expected = plainChanges(line, width);
            const bool fits = expected.size() <= ROW_CHANGES_CAPACITY;
            ASSERT_EQ(list->complete, fits ? 1u : 0u) << "width " << width;
            if (fits) {
                ASSERT_EQ(std::vector<uint32_t>(list->at, list->at + list->count), expected) << "width " << width;
            }
            EXPECT_EQ(list->at[list->count], width);
            EXPECT_EQ(list->at[list->count + 1], width);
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
    const struct {
        uint32_t width;
        uint32_t complete;
    } cases[] = {
        {ROW_CHANGES_CAPACITY - 1, 1},
        {ROW_CHANGES_CAPACITY, 1},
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
        EXPECT_EQ(list->at[list->count], c.width);
        EXPECT_EQ(list->at[list->count + 1], c.width);
    }
    listNoChanges(*list, 40);
    EXPECT_EQ(list->complete, 1u);
    EXPECT_EQ(list->at[0], 40u);
}

} // namespace
} // namespace zorb
