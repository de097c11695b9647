// Every kernel call of a real decode failed in turn: each allocation, the
// open, and each read, failed outright or cut short. Whatever fails, the
// decode returns the code for it, gives back every block, closes its file
// and delivers no row once it has stopped holding them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "decode_harness.h"

namespace zorb::testing {
namespace {

struct SeedFile {
    std::string name;
    std::vector<uint8_t> bytes;
};

std::vector<SeedFile> seedFiles() {
    std::vector<SeedFile> files;
    for (const auto &entry : std::filesystem::directory_iterator(ZORB_SEED_CORPUS_DIR)) {
        if (entry.path().extension() != ".zorb")
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        files.push_back({entry.path().filename().string(),
                         std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {})});
    }
    std::sort(files.begin(), files.end(), [](const SeedFile &a, const SeedFile &b) { return a.name < b.name; });
    return files;
}

// What every outcome must show, whatever failed.
void expectCleanExit(const DecodeOutcome &outcome) {
    EXPECT_EQ(outcome.outstandingBlocks, 0) << "blocks leaked";
    EXPECT_EQ(outcome.openHandles, 0) << "file left open";
    EXPECT_EQ(outcome.counts.opens, outcome.counts.closes);
    EXPECT_TRUE(outcome.breaches.empty()) << outcome.breaches.front();
}

class FaultSweep : public ::testing::Test {
protected:
    void SetUp() override {
        files = seedFiles();
        ASSERT_FALSE(files.empty()) << "no .zorb files in " << ZORB_SEED_CORPUS_DIR;
        for (const SeedFile &file : files) {
            const DecodeOutcome clean = decodeFile(file.bytes, headerGeometry(file.bytes));
            ASSERT_EQ(clean.result, RESULT_OK) << file.name;
            ASSERT_EQ(clean.counts.allocations, DECODE_BLOCKS) << file.name;
            baselines.push_back(clean);
        }
    }
    std::vector<SeedFile> files;
    std::vector<DecodeOutcome> baselines;
};

TEST_F(FaultSweep, EachFailedAllocationGivesNoMemoryAndFreesTheRest) {
    for (const SeedFile &file : files) {
        for (int32_t failing = 1; failing <= DECODE_BLOCKS; ++failing) {
            SCOPED_TRACE(file.name + ", allocation " + std::to_string(failing));
            KernelFaults faults;
            faults.failAllocation = failing;
            const DecodeOutcome outcome = decodeFile(file.bytes, headerGeometry(file.bytes), faults);
            EXPECT_EQ(outcome.result, RESULT_NO_MEMORY);
            EXPECT_TRUE(outcome.rows.empty());
            expectCleanExit(outcome);
            // The input buffer and the 24 models come before the file is
            // opened; the line buffers after the header has been read.
            const bool beforeOpen = failing <= 1 + 24;
            EXPECT_EQ(outcome.counts.opens, beforeOpen ? 0 : 1);
            EXPECT_EQ(outcome.bitmapTouched, !beforeOpen);
            EXPECT_EQ(outcome.counts.allocations, failing) << "allocation went on after a failure";
        }
    }
}

TEST_F(FaultSweep, FailedOpenGivesOpenFailedWithNothingHeld) {
    for (const SeedFile &file : files) {
        SCOPED_TRACE(file.name);
        KernelFaults faults;
        faults.failOpen = true;
        const DecodeOutcome outcome = decodeFile(file.bytes, headerGeometry(file.bytes), faults);
        EXPECT_EQ(outcome.result, RESULT_OPEN_FAILED);
        EXPECT_TRUE(outcome.rows.empty());
        EXPECT_FALSE(outcome.bitmapTouched);
        EXPECT_EQ(outcome.counts.reads, 0);
        expectCleanExit(outcome);
    }
}

// The three header reads are checked; reads of the bitstream are not, so a
// decode that loses a chunk goes on from the buffer's old bytes and ends
// by its own rules.
TEST_F(FaultSweep, EachFailedOrShortReadIsReportedOrDecodedThrough) {
    const int32_t headerCounts[3] = {4, 18, 2};
    for (size_t f = 0; f < files.size(); ++f) {
        const SeedFile &file = files[f];
        const int32_t reads = baselines[f].counts.reads;
        for (int32_t failing = 1; failing <= reads; ++failing) {
            const bool headerRead = failing <= 3;
            const int32_t asked = headerRead ? headerCounts[failing - 1] : 0;
            // A failed read, then a read one byte short and an empty one.
            for (int variant = 0; variant < 3; ++variant) {
                SCOPED_TRACE(file.name + ", read " + std::to_string(failing) + ", variant " +
                             std::to_string(variant));
                KernelFaults faults;
                if (variant == 0) {
                    faults.failRead = failing;
                } else {
                    faults.shortRead = failing;
                    faults.shortReadCount = variant == 1 ? std::max(asked - 1, 0) : 0;
                    if (!headerRead && variant == 1)
                        faults.shortReadCount = 1;
                }
                const DecodeOutcome outcome = decodeFile(file.bytes, headerGeometry(file.bytes), faults);
                expectCleanExit(outcome);
                if (headerRead) {
                    EXPECT_EQ(outcome.result, RESULT_READ_FAILED);
                    EXPECT_TRUE(outcome.rows.empty());
                    EXPECT_FALSE(outcome.bitmapTouched);
                    EXPECT_EQ(outcome.counts.reads, failing) << "read on after a failed header read";
                    EXPECT_EQ(outcome.counts.allocations, 1 + 24) << "line buffers allocated anyway";
                } else {
                    if (outcome.result == RESULT_OK)
                        EXPECT_EQ(static_cast<int32_t>(outcome.rows.size()), headerGeometry(file.bytes).height);
                    else
                        EXPECT_EQ(outcome.result, RESULT_INVALID_DATA);
                    // Rows the clean decode completed before this read are
                    // delivered unchanged: a lost chunk changes nothing before it.
                    const DecodeOutcome &clean = baselines[f];
                    for (size_t row = 0; row < clean.rows.size() && clean.readsAtRow[row] < failing; ++row) {
                        ASSERT_LT(row, outcome.rows.size());
                        EXPECT_EQ(outcome.rows[row], clean.rows[row]) << "row " << row;
                    }
                }
            }
        }
    }
}

} // namespace
} // namespace zorb::testing
