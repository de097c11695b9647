// deliverRow: row index, row flags and the BitmapDesc height guard.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "filter/row_delivery.h"
#include "zorbflt.h"

namespace {

// Tests deliverRow on its own, with a callback that records its arguments. A Delivery builds the
// two host records and the delivery state, the test calls deliverRow on that state, and recordCall
// appends a Call to the shared list that is then compared. Constructing a Delivery clears that
// list and resets the callback's result, so it must come before anything a test sets or expects.
struct Call {
    ImageInfo *imageInfo;
    BitmapDesc *bitmap;
    uint8_t *row;
    uint32_t flags;
    int32_t rowIndex;
    int32_t rowCount;
    uint32_t userData;
};

// Kept at namespace scope because the callback is a plain function pointer and cannot carry a
// test's own state.
std::vector<Call> calls;
int32_t callbackResult = 0;

int32_t recordCall(ImageInfo *imageInfo, BitmapDesc *bitmap, uint8_t *row, uint32_t flags, int32_t rowIndex,
                   int32_t rowCount, uint32_t userData) {
    calls.push_back(Call{imageInfo, bitmap, row, flags, rowIndex, rowCount, userData});
    return callbackResult;
}

// The state points into this object's own members, so a copy would still refer to the original's
// records.
struct Delivery {
    ImageInfo info{};
    BitmapDesc bitmap{};
    zorb::RowDelivery state{};
    uint8_t row[4] = {1, 2, 3, 4};

    Delivery(int32_t bitmapHeight, int32_t infoHeight, int32_t rowsDelivered) {
        calls.clear();
        callbackResult = 0;
        bitmap.height = bitmapHeight;
        info.height = infoHeight;
        state.imageInfo = &info;
        state.bitmap = &bitmap;
        state.rowCallback = recordCall;
        state.userData = 0xC0FFEE42u;
        // Starting from a chosen count lets a case examine a late row without delivering the
        // earlier ones.
        state.rowsDelivered = rowsDelivered;
    }
};

struct FlagCase {
    const char *what;
    int32_t bitmapHeight, infoHeight, rowsDelivered;
    bool delivered;
    uint32_t flags; // when delivered
};

void PrintTo(const FlagCase &c, std::ostream *out) { *out << c.what; }

class DeliverRow : public ::testing::TestWithParam<FlagCase> {};

TEST_P(DeliverRow, FlagsAndGuard) {
    const FlagCase &c = GetParam();
    Delivery d(c.bitmapHeight, c.infoHeight, c.rowsDelivered);
    zorb::deliverRow(d.state, d.row);
    if (!c.delivered) {
        EXPECT_TRUE(calls.empty());
        // A refused row must not advance the count.
        EXPECT_EQ(d.state.rowsDelivered, c.rowsDelivered);
        return;
    }
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].flags, c.flags);
    EXPECT_EQ(calls[0].rowIndex, c.rowsDelivered);
    EXPECT_EQ(d.state.rowsDelivered, c.rowsDelivered + 1);
}

// The guard uses the bitmap's height and the last-row flag the ImageInfo's. With heights 3 and 5,
// row 2 passes the guard but is not row 4, so its flags are 3; row 3 is refused. A one-row image
// gets 3 + 4 + 8 = 15.
INSTANTIATE_TEST_SUITE_P(
    Cases, DeliverRow,
    ::testing::Values(
        FlagCase{"one-row image", 1, 1, 0, true, 15},
        FlagCase{"tall image, first row", 5, 5, 0, true, 7},
        FlagCase{"tall image, middle row", 5, 5, 2, true, 3},
        FlagCase{"tall image, row before the last", 5, 5, 3, true, 3},
        FlagCase{"tall image, last row", 5, 5, 4, true, 11},
        FlagCase{"two-row image, last row", 2, 2, 1, true, 11},
        // BitmapDesc height smaller than the ImageInfo's: no row is the last.
        FlagCase{"short bitmap, its last row", 3, 5, 2, true, 3},
        FlagCase{"short bitmap, guard reached", 3, 5, 3, false, 0},
        FlagCase{"short bitmap of one row", 1, 5, 0, true, 7},
        // BitmapDesc height larger: the ImageInfo's last row is flagged, later rows follow.
        FlagCase{"tall bitmap, image's last row", 7, 5, 4, true, 11},
        FlagCase{"tall bitmap, row after the image", 7, 5, 5, true, 3},
        FlagCase{"tall bitmap, its last row", 7, 5, 6, true, 3},
        FlagCase{"tall bitmap, guard reached", 7, 5, 7, false, 0},
        FlagCase{"one-row image, tall bitmap", 3, 1, 0, true, 15},
        FlagCase{"ImageInfo height 0", 2, 0, 0, true, 7},
        // The guard compares signed: a negative height takes no row.
        FlagCase{"bitmap height 0", 0, 5, 0, false, 0},
        FlagCase{"bitmap height negative", -1, 5, 0, false, 0},
        FlagCase{"guard passed already", 2, 2, 5, false, 0}),
    [](const auto &info) {
        // GoogleTest accepts only letters, digits and underscores in these names, so spaces and
        // punctuation are dropped; the descriptions must still differ without them.
        std::string name;
        for (const char *p = info.param.what; *p; ++p)
            if (std::isalnum(static_cast<unsigned char>(*p)))
                name += *p;
        return name;
    });

TEST(DeliverRowCall, PassesTheSevenArguments) {
    // Row 2 of 4 is neither first nor last, hence flags 3 below.
    Delivery d(4, 4, 2);
    zorb::deliverRow(d.state, d.row);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].imageInfo, &d.info);
    EXPECT_EQ(calls[0].bitmap, &d.bitmap);
    EXPECT_EQ(calls[0].row, d.row);
    EXPECT_EQ(calls[0].flags, 3u);
    EXPECT_EQ(calls[0].rowIndex, 2);
    EXPECT_EQ(calls[0].rowCount, 1);
    EXPECT_EQ(calls[0].userData, 0xC0FFEE42u);
}

TEST(DeliverRowCall, IgnoresTheCallbackResult) {
    for (int32_t result : {0, 1, -1, 0x7FFFFFFF}) {
        SCOPED_TRACE(result);
        Delivery d(3, 3, 0);
        // Set after the Delivery is built, because its constructor puts the result back to 0.
        callbackResult = result;
        // Five calls against a height of 3: whatever the callback returns, the first three deliver
        // rows 0 to 2 and the guard refuses the other two.
        for (int i = 0; i < 5; ++i)
            zorb::deliverRow(d.state, d.row);
        ASSERT_EQ(calls.size(), 3u);
        for (int32_t i = 0; i < 3; ++i)
            EXPECT_EQ(calls[static_cast<size_t>(i)].rowIndex, i);
        EXPECT_EQ(d.state.rowsDelivered, 3);
    }
}

} // namespace
