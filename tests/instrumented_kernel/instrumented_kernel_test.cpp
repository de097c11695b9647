// The instrumented kernel that the tests, the fuzz harnesses and the
// benchmark run the module on: what it counts, the faults it injects, and
// misuse reported in strict mode.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "instrumented_kernel.h"
#include "zorbkern.h"

namespace zorb {
namespace {

// Shared by recordMisuse and the strict-mode test. That test empties it before each case, so a
// report left by one case cannot count for the next.
std::vector<std::string> misuses;
void recordMisuse(const char *reason) { misuses.push_back(reason); }

// Opens as the module does, read only in binary. The result is negative on failure, and the handle
// counts as the module's, unlike one from openForHost.
int32_t openModuleFile(const char *name) { return hostOpen(name, HOST_ACCESS_READ_BINARY, HOST_PERMISSION_READ); }

// The peak depends on the order of calls: 10 + 20 gives 30, and since a is freed before c is
// allocated, the live count goes 30, 20, 25 and never passes 30 again.
TEST(InstrumentedKernel, CountsTheBytesHeldAndTheirPeak) {
    InstrumentedKernel::reset();
    void *a = hostAlloc(10), *b = hostAlloc(20);
    hostFree(a);
    void *c = hostAlloc(5);
    EXPECT_EQ(InstrumentedKernel::counts().liveBytes, 25u);
    EXPECT_EQ(InstrumentedKernel::counts().peakBytes, 30u);
    EXPECT_EQ(InstrumentedKernel::outstandingBlocks(), 2);
    // A fresh count starts from what is still held.
    InstrumentedKernel::resetCounts();
    EXPECT_EQ(InstrumentedKernel::counts().peakBytes, 25u);
    hostFree(b);
    hostFree(c);
    EXPECT_EQ(InstrumentedKernel::counts().liveBytes, 0u);
    // Only b and c count here, because resetCounts cleared the earlier free of a.
    EXPECT_EQ(InstrumentedKernel::counts().frees, 2);
    EXPECT_EQ(InstrumentedKernel::outstandingBlocks(), 0);
}

TEST(InstrumentedKernel, InjectsTheFaultsAsked) {
    const std::vector<uint8_t> content{1, 2, 3, 4, 5, 6, 7, 8};
    struct Case {
        const char *name;
        KernelFaults faults;
        std::vector<int32_t> reads; // results of three reads of 3 bytes
        std::vector<bool> allocated; // of three allocations
    };
    // Three reads of 3 from 8 bytes give 3, 3 and 2. A short read moves the position only by what
    // it delivered: after 3 and 1, four bytes remain, so the third read is full again. A failed
    // read moves nothing: after -1 all 8 bytes remain and the next two reads are full.
    const Case cases[] = {
        {"none", {}, {3, 3, 2}, {true, true, true}},
        {"second allocation", {2, false, false, 0, 0, 0}, {3, 3, 2}, {true, false, true}},
        {"allocations from the second", {2, true, false, 0, 0, 0}, {3, 3, 2}, {true, false, false}},
        {"second read short", {0, false, false, 2, 1, 0}, {3, 1, 3}, {true, true, true}},
        {"first read fails", {0, false, false, 0, 0, 1}, {-1, 3, 3}, {true, true, true}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        InstrumentedKernel::reset();
        InstrumentedKernel::addFile("f", content);
        InstrumentedKernel::faults() = c.faults;
        const int32_t handle = openModuleFile("f");
        ASSERT_GE(handle, 0);
        std::vector<int32_t> reads;
        uint8_t buffer[3];
        for (int i = 0; i < 3; ++i)
            reads.push_back(hostRead(handle, buffer, 3));
        EXPECT_EQ(reads, c.reads);
        std::vector<bool> allocated;
        for (int i = 0; i < 3; ++i) {
            void *block = hostAlloc(4);
            // A refused allocation is recorded as false and not freed, so the list shows which of
            // the three calls the fault hit.
            allocated.push_back(block != nullptr);
            if (block != nullptr)
                hostFree(block);
        }
        EXPECT_EQ(allocated, c.allocated);
        hostClose(handle);
        EXPECT_EQ(InstrumentedKernel::openHandles(), 0);
    }
    InstrumentedKernel::reset();
    InstrumentedKernel::addFile("f", content);
    // The file has been added, so the open can fail only through the fault and not because the
    // name is unknown.
    InstrumentedKernel::faults().failOpen = true;
    EXPECT_LT(openModuleFile("f"), 0);
    EXPECT_EQ(InstrumentedKernel::counts().failedOpens, 1);
}

// Each case runs first without a handler, where nothing may be recorded, and then with
// recordMisuse, where exactly its own message must arrive and no second one.
TEST(InstrumentedKernel, StrictModeReportsMisuseThatOtherwiseFailsQuietly) {
    const uint8_t data[4] = {9, 8, 7, 6};
    struct Case {
        const char *expected;
        void (*misuse)();
    };
    const Case cases[] = {
        {"hostOpen of a file the kernel does not serve", [] { (void)openModuleFile("other"); }},
        {"hostOpen called while the module's handle is open",
         [] { (void)openModuleFile("f"), (void)openModuleFile("f"); }},
        {"hostRead on a handle that is not open", [] { uint8_t b; (void)hostRead(99, &b, 1); }},
        {"hostRead with a negative count or no buffer", [] { (void)hostRead(openModuleFile("f"), nullptr, 4); }},
        {"hostSeek to somewhere other than the start",
         [] { (void)hostSeek(InstrumentedKernel::openForHost("f"), 2, HOST_SEEK_SET); }},
        {"hostClose of a handle that the module does not hold",
         [] { (void)hostClose(InstrumentedKernel::openForHost("f")); }},
        {"decode work exceeded its bound (more reads than the image can need)", [] {
             // The file has 4 bytes, so the third one-byte read still has data; it is reported
             // only because it exceeds the read budget of 2.
             uint8_t b;
             const int32_t handle = openModuleFile("f");
             for (int i = 0; i < 3; ++i)
                 (void)hostRead(handle, &b, 1);
         }},
    };
    for (bool strict : {false, true}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.expected) + (strict ? " (strict)" : ""));
            KernelSettings settings;
            settings.readBudget = 2;
            settings.onMisuse = strict ? recordMisuse : nullptr;
            // Several cases leave a handle open. The reset has to drop it, or the next case's open
            // of f would add a report of its own.
            InstrumentedKernel::reset(settings);
            InstrumentedKernel::serveFile("f", data, sizeof data);
            misuses.clear();
            c.misuse();
            EXPECT_EQ(misuses, strict ? std::vector<std::string>{c.expected} : std::vector<std::string>{});
        }
    }
    InstrumentedKernel::reset();
}

// Runs the same calls with the log on and off; everything but the size of the log must come out
// the same.
TEST(InstrumentedKernel, TheCallLogIsOptionalAndTheCountsAreNot) {
    for (bool log : {true, false}) {
        KernelSettings settings;
        settings.logCalls = log;
        settings.allocationFill = 0x3C;
        InstrumentedKernel::reset(settings);
        const uint8_t data[] = {1, 2, 3, 4, 5};
        InstrumentedKernel::serveFile("f", data, sizeof data);
        void *block = hostAlloc(2);
        EXPECT_EQ(static_cast<uint8_t *>(block)[1], 0x3C);
        const int32_t handle = openModuleFile("f");
        uint8_t byte;
        for (int i = 0; i < 4; ++i)
            (void)hostRead(handle, &byte, 1);
        EXPECT_EQ(byte, 4);
        hostClose(handle);
        hostFree(block);
        // The eight entries are one allocation, one open, four reads, one close and one free.
        EXPECT_EQ(InstrumentedKernel::calls().size(), log ? 8u : 0u);
        EXPECT_EQ(InstrumentedKernel::counts().reads, 4);
        EXPECT_EQ(InstrumentedKernel::counts().blocksAtFirstBitRead, 1);
        EXPECT_EQ(InstrumentedKernel::counts().peakBytes, 2u);
    }
    InstrumentedKernel::reset();
}

} // namespace
} // namespace zorb
