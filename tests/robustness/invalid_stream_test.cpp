// Streams no encoder writes end the decode with RESULT_INVALID_DATA at the
// symbol that makes them invalid: the rows completed before it stay
// delivered, nothing comes after it, and everything is given back. Rows 0
// and 1 come from the pair (V0, V0) against the all-1 reference; the third
// coded row starts with the invalid part.
#include <gtest/gtest.h>

#include <functional>

#include "decode_harness.h"
#include "symbol_writer.h"

namespace zorb::testing {
namespace {

enum : int32_t { V0 = 4, V0_RUN = 11 };

struct InvalidCase {
    const char *name;
    std::function<void(SymbolWriter &)> write;
    size_t rowsBefore;
};

TEST(InvalidStream, EndsAtTheInvalidSymbolWithEverythingGivenBack) {
    const std::vector<InvalidCase> cases = {
        {"escape of a pair the model knows", [](SymbolWriter &w) { w.pairByEscape(V0 * 16 + V0); }, 2},
        {"escape of pair value 188 (END)", [](SymbolWriter &w) { w.pairByEscape(188); }, 2},
        {"escape of pair value 255", [](SymbolWriter &w) { w.pairByEscape(255); }, 2},
        {"V0_RUN count 0", [](SymbolWriter &w) { w.pair(V0_RUN, V0); w.repeatCount(0); }, 2},
        {"mode 15 second in a pair", [](SymbolWriter &w) { w.pair(V0, 15); }, 3},
    };
    for (const InvalidCase &c : cases) {
        SCOPED_TRACE(c.name);
        SymbolWriter writer;
        writer.pair(V0, V0);
        c.write(writer);
        // Bits follow that would decode further, but must never be read.
        writer.raw(0, 32);
        const DecodeOutcome outcome = decodeFile(zorbFile(8, 6, 0, 0, writer.bytes()), Geometry{8, 6, 1});
        EXPECT_EQ(outcome.result, RESULT_INVALID_DATA);
        ASSERT_EQ(outcome.rows.size(), c.rowsBefore);
        for (const std::vector<uint8_t> &row : outcome.rows)
            EXPECT_EQ(row[0], 0xFF);
        EXPECT_TRUE(outcome.breaches.empty());
        EXPECT_EQ(outcome.outstandingBlocks, 0);
        EXPECT_EQ(outcome.openHandles, 0);
    }
}

} // namespace
} // namespace zorb::testing
