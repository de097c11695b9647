// fltInfo: recognising a file by its header through the host's handle.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "instrumented_kernel.h"
#include "zorb_files.h"
#include "zorbflt.h"
#include "zorbkern.h"

namespace {

using zorb::testing::HeaderFields;
using zorb::KernelCall;
using zorb::InstrumentedKernel;
using zorb::testing::zorbFile;

// Non-zero, so a field that fltInfo sets to 0, such as infoWordA, can be told from one it never
// wrote.
constexpr uint8_t SENTINEL = 0xA7;

// The instrumented kernel keeps its files, counters and call log in static state, so it is reset
// on both sides of each test; the exact counts asserted below depend on starting from zero.
class FltInfo : public ::testing::Test {
protected:
    void SetUp() override {
        InstrumentedKernel::reset();
        std::memset(&info, SENTINEL, sizeof info);
    }
    void TearDown() override { InstrumentedKernel::reset(); }

    // Opens the file as a host does and asks fltInfo about it.
    int32_t ask(const std::vector<uint8_t> &content) {
        InstrumentedKernel::addFile("image.zorb", content);
        handle = InstrumentedKernel::openForHost("image.zorb");
        // This has to be EXPECT: ASSERT_GE returns without a value and would not compile in a
        // function returning int32_t.
        EXPECT_GE(handle, 0);
        InfoQuery query;
        // Whatever the query holds besides the two fields assigned next stays at the fill pattern,
        // so a result that depended on it would show up as a failure.
        std::memset(&query, SENTINEL, sizeof query);
        query.fileHandle = handle;
        query.imageInfo = &info;
        return fltInfo(&query);
    }

    ImageInfo info;
    int32_t handle = -1;
};

// Holds only while info still has the fill from SetUp. Comparing raw memory also covers padding,
// which matches because both objects were filled by memset.
bool untouched(const ImageInfo &info) {
    ImageInfo sentinel;
    std::memset(&sentinel, SENTINEL, sizeof sentinel);
    return std::memcmp(&info, &sentinel, sizeof info) == 0;
}

TEST_F(FltInfo, FillsEveryFieldAndLeavesTheHostFieldsAlone) {
    HeaderFields h;
    // The two bytes of each dimension differ, so a swapped byte order or exchanged width and
    // height changes the result.
    h.width = 0x1234;
    h.height = 0x0ABC;
    ASSERT_EQ(ask(zorbFile(h, {0xE4, 0x38})), 1);

    EXPECT_EQ(info.formatCode, 31);
    EXPECT_EQ(info.width, 0x1234);
    EXPECT_EQ(info.height, 0x0ABC);
    EXPECT_EQ(info.bitsPerPixel, 1);
    // Rows of 1-bit pixels are rounded up to 32 bits: (4660 + 31) / 32 = 146 words, or 584 bytes,
    // and 584 * 2748 rows = 1604832.
    EXPECT_EQ(info.imageSize, ((0x1234 + 31) / 32) * 4 * 0x0ABC);
    EXPECT_EQ(info.layoutCode, 2);
    EXPECT_EQ(info.infoWordA, 0);
    EXPECT_EQ(info.infoWordB, 1);
    // The name and its terminator: 17 bytes; the rest of the field is not written.
    EXPECT_EQ(std::memcmp(info.formatName, "ZORB Proprietary\0", 17), 0);
    // The cast matters where char is signed: 0xA7 would then read as -89 and never equal the
    // unsigned sentinel.
    for (size_t i = 17; i < sizeof info.formatName; ++i)
        EXPECT_EQ(static_cast<uint8_t>(info.formatName[i]), SENTINEL) << "formatName byte " << i;

    ImageInfo sentinel;
    std::memset(&sentinel, SENTINEL, sizeof sentinel);
    EXPECT_EQ(info.hostReserved0, sentinel.hostReserved0);
    EXPECT_EQ(info.hostReserved1, sentinel.hostReserved1);
    EXPECT_EQ(std::memcmp(info.hostReserved2, sentinel.hostReserved2, sizeof info.hostReserved2), 0);
    EXPECT_EQ(InstrumentedKernel::counts().allocations, 0);
}

struct SizeCase {
    uint16_t width, height;
    int32_t imageSize;
};

// GoogleTest finds this overload by argument-dependent lookup and uses it for the parameter in its
// output, in place of a dump of raw bytes.
void PrintTo(const SizeCase &c, std::ostream *out) { *out << c.width << "x" << c.height; }

class ImageSize : public FltInfo, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(ImageSize, RowsArePaddedToFourBytes) {
    HeaderFields h;
    h.width = GetParam().width;
    h.height = GetParam().height;
    ASSERT_EQ(ask(zorbFile(h)), 1);
    EXPECT_EQ(info.width, GetParam().width);
    EXPECT_EQ(info.height, GetParam().height);
    EXPECT_EQ(info.imageSize, GetParam().imageSize);
}

// Widths 32 and 33 straddle the rounding step: 33 needs two words, 8 bytes a row, so two rows take
// 16. Width 0 gives 31 / 32 = 0 and therefore no bytes whatever the height. The largest case is
// 8192 * 65535 = 536862720, which still fits int32_t.
INSTANTIATE_TEST_SUITE_P(Cases, ImageSize,
                         ::testing::Values(SizeCase{1, 1, 4}, SizeCase{32, 1, 4}, SizeCase{33, 2, 16},
                                           SizeCase{100, 10, 160}, SizeCase{0, 0, 0}, SizeCase{0, 1, 0},
                                           SizeCase{0, 65535, 0}, SizeCase{1, 0, 0},
                                           SizeCase{65535, 65535, 536862720}));

struct LayoutCase {
    uint8_t flagsByte;
    int32_t layoutCode;
};

// Without the conversion to int the stream would print the uint8_t as a character.
void PrintTo(const LayoutCase &c, std::ostream *out) { *out << "flags " << int(c.flagsByte); }

class LayoutCode : public FltInfo, public ::testing::WithParamInterface<LayoutCase> {};

// In these cases bit 5 decides the code: set gives 0, clear gives 2. Bit 4 makes no difference, as
// 0x00 and 0x10 both give 2 while 0x20 and 0x30 both give 0.
TEST_P(LayoutCode, ComesFromFlagsBitsFourAndFive) {
    HeaderFields h;
    h.flagsByte = GetParam().flagsByte;
    ASSERT_EQ(ask(zorbFile(h)), 1);
    EXPECT_EQ(info.layoutCode, GetParam().layoutCode);
}

INSTANTIATE_TEST_SUITE_P(Cases, LayoutCode,
                         ::testing::Values(LayoutCase{0x00, 2}, LayoutCase{0x10, 2}, LayoutCase{0x20, 0},
                                           LayoutCase{0x30, 0},
                                           // bits 0-3 and 6-7 change nothing
                                           LayoutCase{0xCF, 2}, LayoutCase{0xDF, 2}, LayoutCase{0xEF, 0},
                                           LayoutCase{0xFF, 0}, LayoutCase{0x01, 2}, LayoutCase{0x80, 2},
                                           LayoutCase{0x48, 2}, LayoutCase{0x68, 0}));

// The name becomes the suffix of the generated test name, so it must be unique and made of
// letters, digits or underscores.
struct RejectCase {
    const char *name;
    std::vector<uint8_t> content;
};

void PrintTo(const RejectCase &c, std::ostream *out) { *out << c.name; }

std::vector<RejectCase> rejectCases() {
    const std::vector<uint8_t> valid = zorbFile(HeaderFields{}, {0xE4, 0x38, 0x90, 0x23, 0x68});
    // Changes a copy, so each case differs from the valid file in a single byte and the cases stay
    // independent of one another.
    auto withByte = [&](size_t offset, uint8_t value) {
        std::vector<uint8_t> file = valid;
        file[offset] = value;
        return file;
    };
    HeaderFields lower;
    // Copies the four letters without the literal's terminator.
    std::memcpy(lower.magic, "zorb", 4);
    return {
        {"TwentyThreeBytes", std::vector<uint8_t>(valid.begin(), valid.begin() + 23)},
        {"Empty", {}},
        {"TenBytes", std::vector<uint8_t>(valid.begin(), valid.begin() + 10)},
        {"LowerCaseMagic", zorbFile(lower, {0xE4, 0x38})},
        {"OneMagicLetterLowerCase", withByte(3, 'b')},
        {"MagicAtOffsetOne", [&] {
             // Everything moves up by one byte, so the magic is intact but no longer at the start;
             // searching for it instead of comparing at offset 0 would accept this file.
             std::vector<uint8_t> file = valid;
             file.insert(file.begin(), ' ');
             return file;
         }()},
        {"KindTwo", withByte(20, 2)},
        {"KindZero", withByte(20, 0)},
        {"KindHighBit", withByte(20, 0x81)},
    };
}

class Rejected : public FltInfo, public ::testing::WithParamInterface<RejectCase> {};

// A rejected file is a plain 0, not an error, and the host keeps ownership of its handle: fltInfo
// must not close it on this path either.
TEST_P(Rejected, ReturnsZeroAndLeavesImageInfoUntouched) {
    EXPECT_EQ(ask(GetParam().content), 0);
    EXPECT_TRUE(untouched(info));
    EXPECT_TRUE(InstrumentedKernel::isOpen(handle));
    EXPECT_EQ(InstrumentedKernel::counts().closes, 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, Rejected, ::testing::ValuesIn(rejectCases()),
                         [](const auto &param) { return std::string(param.param.name); });

TEST_F(FltInfo, IgnoresEveryOtherHeaderField) {
    HeaderFields h;
    h.unread = 0xFF;
    // 0xCF has bits 4 and 5 clear, so the layout code stays 2 although every other flag bit is
    // set.
    h.flagsByte = 0xCF; // polarity and escape-width bits
    h.pairMode = 0xFFFF;
    h.width = 0;
    ASSERT_EQ(ask(zorbFile(h, {0xFF, 0xFF})), 1);
    EXPECT_EQ(info.width, 0);
    // The height was not set above, so 2 is the default from HeaderFields.
    EXPECT_EQ(info.height, 2);
    EXPECT_EQ(info.imageSize, 0);
    EXPECT_EQ(info.layoutCode, 2);
}

// The full 24-byte read succeeds with nothing behind it, so recognition must not depend on any
// stream data being present.
TEST_F(FltInfo, AcceptsAFileThatIsOnlyAHeader) {
    ASSERT_EQ(ask(zorbFile(HeaderFields{})), 1);
    EXPECT_EQ(info.width, 8);
    EXPECT_EQ(InstrumentedKernel::position(handle), 24);
}

TEST_F(FltInfo, ReadsOnlyTheHeaderAndLeavesTheHandleOpenAtOffset24) {
    ASSERT_EQ(ask(zorb::testing::endToEndFile()), 1);
    EXPECT_LE(InstrumentedKernel::highestOffsetRead(handle), 24);
    EXPECT_TRUE(InstrumentedKernel::isOpen(handle));
    EXPECT_EQ(InstrumentedKernel::position(handle), 24);
    EXPECT_EQ(InstrumentedKernel::counts().closes, 0);
    // A seek to the start, then one read of the 24 header bytes.
    const auto &calls = InstrumentedKernel::calls();
    // Fatal on a mismatch, because the indexing below needs both entries. The log holds no open,
    // so openForHost does not add to it.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].kind, KernelCall::seek);
    EXPECT_EQ(calls[0].handle, handle);
    EXPECT_EQ(calls[0].argument, 0);
    EXPECT_EQ(calls[1].kind, KernelCall::read);
    EXPECT_EQ(calls[1].handle, handle);
    EXPECT_EQ(calls[1].argument, 24);
}

TEST_F(FltInfo, SeeksToTheStartWhereverTheHandleStands) {
    const std::vector<uint8_t> file = zorb::testing::endToEndFile(0x20);
    InstrumentedKernel::addFile("image.zorb", file);
    // Covers the start, positions inside the header, and 24, where an earlier fltInfo call leaves
    // the handle.
    for (int32_t offset : {0, 1, 16, 23, 24, 29, 1000}) {
        SCOPED_TRACE(offset);
        // Clears the values of the previous pass, which are the same as those expected now and
        // would hide a call that wrote nothing.
        std::memset(&info, SENTINEL, sizeof info);
        handle = InstrumentedKernel::openForHost("image.zorb");
        ASSERT_EQ(hostSeek(handle, offset, HOST_SEEK_SET), offset);
        InfoQuery query{};
        query.fileHandle = handle;
        query.imageInfo = &info;
        ASSERT_EQ(fltInfo(&query), 1);
        EXPECT_EQ(info.width, 8);
        EXPECT_EQ(info.height, 2);
        EXPECT_EQ(info.layoutCode, 0);
        EXPECT_EQ(InstrumentedKernel::position(handle), 24);
    }
}

} // namespace
