// The planner's change lists agree with the decoder's row scans.
#include <random>

#include <gtest/gtest.h>

#include "encoder/change_list.h"
#include "lines/row_scan.h"

namespace zorb::test {
namespace {

// The first change at or after index from whose position is above a0 (at or
// above a0 when inclusive) and that turns the row away from colour.
inline uint32_t firstChangeAway(const std::vector<uint32_t> &changes, uint32_t from, uint32_t a0,
                                int32_t colour, bool inclusive) {
    uint32_t i = from;
    while (i > 0 && (changes[i - 1] > a0 || (inclusive && changes[i - 1] == a0)))
        --i;
    while (changes[i] < a0 || (!inclusive && changes[i] == a0))
        ++i;
    // Even changes turn to colour 0, odd ones to colour 1.
    if (static_cast<int32_t>(i & 1) == colour)
        ++i;
    return i;
}

TEST(ChangeList, AgreesWithTheDecodersRunsAndB1) {
    std::mt19937 random(81);
    for (int round = 0; round < 300; ++round) {
        const uint32_t width = 1 + random() % 300;
        const size_t rowBytes = (width + 7) / 8;
        std::vector<uint8_t> row(rowBytes + 1, 0xFF);
        const uint32_t density = random() % 8; // long runs to single pixels
        for (size_t i = 0; i < rowBytes; ++i)
            row[i] = density == 0 ? static_cast<uint8_t>(random()) : (random() % density == 0 ? static_cast<uint8_t>(random()) : row[i > 0 ? i - 1 : 0]);
        const bool invert = round % 2 == 1;
        std::vector<uint8_t> coded = row;
        if (invert)
            for (size_t i = 0; i < rowBytes; ++i)
                coded[i] = static_cast<uint8_t>(~row[i]);
        std::vector<uint32_t> changes;
        findChanges(row.data(), width, invert, changes);

        // Every listed change is a pixel whose colour differs from the one before.
        uint32_t p = 0;
        size_t i = 0;
        for (; changes[i] < width; ++i) {
            // The row starts after an imaginary pixel of colour 1.
            const uint32_t expected = i == 0 ? (pixelAt(coded.data(), 0) == 0 ? 0 : runAt(coded.data(), width, 0))
                                             : p + runAt(coded.data(), width, p);
            ASSERT_EQ(changes[i], expected) << "width " << width << " change " << i;
            EXPECT_EQ(pixelAt(coded.data(), changes[i]), static_cast<int32_t>(i & 1));
            p = changes[i];
        }
        // ... and none is missing after the last one.
        const uint32_t after = i == 0 ? (pixelAt(coded.data(), 0) == 0 ? 0 : runAt(coded.data(), width, 0))
                                      : p + runAt(coded.data(), width, p);
        EXPECT_EQ(after, width) << "width " << width;
        // b1 from the list equals the decoder's, at the row start and after it.
        EXPECT_EQ(std::min(changes[firstChangeAway(changes, 0, 0, 1, true)], width), initialB1(coded.data(), width));
        for (uint32_t a0 = 0; a0 < width; ++a0) {
            for (int32_t colour = 0; colour <= 1; ++colour) {
                const uint32_t hint = static_cast<uint32_t>(random() % (changes.size() - CHANGE_LIST_SENTINELS + 1));
                const uint32_t b1 = std::min(changes[firstChangeAway(changes, hint, a0, colour, false)], width);
                ASSERT_EQ(b1, findB1(coded.data(), width, a0, colour)) << "width " << width << " a0 " << a0;
            }
        }
    }
}

} // namespace
} // namespace zorb::test
