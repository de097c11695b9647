// Streams that read alike in every decoder of the format. The strict
// decode (strict_decode.h) flags each step whose result is left to the
// decoder; files that today's tool wrote before these were prevented are
// kept as fixtures: the module still opens them as it always did, the
// strict decode refuses them, and the encoder now writes the same images
// without such a step.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "lines/strict_checks.h"
#include "module_round_trip.h"
#include "pbm.h"
#include "strict_decode.h"
#include "symbol_writer.h"
#include "zorbflt.h"

namespace zorb::test {
namespace {

using testing::strictDecode;
using testing::strictProblems;

std::vector<uint8_t> fixture(const std::string &name) {
    std::ifstream in(std::filesystem::path(ZORB_TEST_FIXTURES_DIR) / name, std::ios::binary);
    EXPECT_TRUE(in.good()) << name;
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

BilevelImage fixtureImage(const std::string &name) {
    BilevelImage image;
    const tool::Status read = tool::parsePbm(fixture(name), image);
    EXPECT_TRUE(read) << name << ": " << read.line();
    return image;
}

TEST(StrictStreams, FilesOfTodaysFaultsStillOpenButAreRefusedAndNoLongerWritten) {
    struct Case {
        const char *file;
        const char *source; // the image it was encoded from, or none
        EncodeOptions options;
        uint32_t finding;
        bool exact; // the module gives back the source image
    };
    EncodeOptions blackBit1;
    blackBit1.blackBit = 1;
    EncodeOptions lossy;
    lossy.interpolation = Interpolation::lossy;
    const Case cases[] = {
        // A VL that ends row 0 at b1 = width, handed back, lands at -1 in row 1.
        {"vl_hand_back_2x2.zorb", "vl_hand_back_2x2.pbm", blackBit1, STRICT_VL_BEFORE_ROW_START, true},
        // Both pairs of a 2-pixel image interpolated.
        {"narrow_lossy_2x4.zorb", "narrow_lossy_2x4.pbm", lossy, STRICT_NARROW_INTERPOLATION, false},
        // Rows of no bytes: every bit comes from past the end of the file.
        {"width0_3_rows.zorb", nullptr, {}, STRICT_BITS_PAST_END, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        const std::vector<uint8_t> old = fixture(c.file);
        const testing::StrictDecode decode = strictDecode(old);
        EXPECT_EQ(decode.result, RESULT_OK);
        EXPECT_EQ(decode.rows.size(), decode.height);
        EXPECT_EQ(decode.findings, c.finding) << testing::describeFindings(decode.findings);
        EXPECT_NE(strictProblems(decode), "");
        if (c.source == nullptr)
            continue;
        const BilevelImage source = fixtureImage(c.source);
        if (c.exact) {
            EXPECT_TRUE(strictImage(decode).bits == source.bits);
        }
        // decodeWithModule checks the new file strictly.
        const std::optional<BilevelImage> decoded = decodeWithModule(encodeOrFail(source, c.options));
        ASSERT_TRUE(decoded.has_value());
        // Rows narrower than 3 pixels are never interpolated, so even lossy is exact.
        EXPECT_TRUE(decoded->bits == source.bits);
    }
}

// Every image of up to 4 x 3 pixels, in every pair mode, polarity and
// interpolation: strict, and exact wherever it is lossless (and wherever
// rows are too narrow to interpolate).
TEST(StrictStreams, EveryTinyImageIsWrittenWithoutAStepLeftToTheDecoder) {
    for (uint32_t width = 1; width <= 4; ++width) {
        for (uint32_t height = 1; height <= 3; ++height) {
            const uint32_t pixels = width * height;
            for (uint32_t bits = 0; bits < (1u << pixels); ++bits) {
                BilevelImage image = BilevelImage::blank(width, height);
                for (uint32_t p = 0; p < pixels; ++p)
                    if ((bits >> p) & 1)
                        image.row(p / width)[(p % width) / 8] |= static_cast<uint8_t>(0x80 >> (p % width));
                for (uint16_t pairMode : {0, 1, 2}) {
                    for (int blackBit : {0, 1}) {
                        for (Interpolation interpolation :
                             {Interpolation::off, Interpolation::lossless, Interpolation::lossy}) {
                            if (pairMode < 2 && interpolation != Interpolation::off)
                                continue;
                            EncodeOptions options;
                            options.pairMode = pairMode;
                            options.blackBit = blackBit;
                            options.interpolation = interpolation;
                            std::vector<uint8_t> file;
                            std::string error;
                            ASSERT_TRUE(encodeZorb(encoderImage(image), options, file, error)) << error;
                            const testing::StrictDecode decode = strictDecode(file);
                            const std::string what = std::to_string(width) + "x" + std::to_string(height) +
                                                     " image " + std::to_string(bits) + " pairMode " +
                                                     std::to_string(pairMode) + " blackBit " +
                                                     std::to_string(blackBit) + " interpolation " +
                                                     std::to_string(static_cast<int>(interpolation));
                            ASSERT_EQ(strictProblems(decode), "") << what;
                            if (interpolation != Interpolation::lossy || width < 3 || height < 2) {
                                ASSERT_TRUE(strictImage(decode).bits == image.bits) << what;
                            }
                        }
                    }
                }
            }
        }
    }
}

// The strict decode itself: streams written symbol by symbol, each with one
// step left to the decoder, decode in the module as before (result 1) and
// are flagged; a conforming neighbour of each is not.
TEST(StrictStreams, TheStrictDecodeFlagsEachStepLeftToTheDecoder) {
    using testing::SymbolWriter;
    using testing::zorbFile;
    enum : int32_t { VR1 = 3, V0 = 4, VL1 = 5, VL2 = 6, VL3 = 7, HORIZONTAL = 9 };
    struct Case {
        const char *name;
        std::vector<uint8_t> (*file)(bool faulty);
        uint32_t finding;
    };
    const Case cases[] = {
        {"VL at the row start with b1 = 0 (row 0 all colour 0)",
         [](bool faulty) {
             SymbolWriter w;
             w.pair(HORIZONTAL, faulty ? VL1 : V0); // row 0: runs 0 and the rest: all colour 0
             w.run(1, 0);
             w.run(0, 0);
             w.pair(V0, V0); // row 1 goes on to its end
             return zorbFile(8, 2, 0, 1, w.bytes());
         },
         STRICT_VL_BEFORE_ROW_START},
        {"VL at b1 = width with pairMode 0 in a row of 2 pixels",
         [](bool faulty) {
             SymbolWriter w;
             w.pair(faulty ? VL3 : VL2, V0); // VL2 lands at 0, VL3 at -1; V0 ends the row
             return zorbFile(2, 1, 0, 0, w.bytes());
         },
         STRICT_VL_BEFORE_ROW_START},
        {"a flagged pair in rows of 2 pixels",
         [](bool faulty) {
             SymbolWriter w;
             w.raw(faulty ? 1 : 0, 1);
             w.pair(V0, V0);
             if (!faulty)
                 w.pair(V0, V0);
             return zorbFile(2, 2, 0, 2, w.bytes());
         },
         STRICT_NARROW_INTERPOLATION},
        {"a stream that ends before its first row",
         [](bool faulty) {
             // Past the end come 0-bits: END of the first pair model, read
             // as a V0_RUN whose count, END of the repeat model, is 64.
             SymbolWriter w;
             if (!faulty) {
                 w.pair(V0, V0);
                 w.pair(V0, V0);
             }
             return zorbFile(8, 4, 0, 0, w.bytes());
         },
         STRICT_BITS_PAST_END},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const testing::StrictDecode faulty = strictDecode(c.file(true));
        EXPECT_EQ(faulty.result, RESULT_OK);
        EXPECT_EQ(faulty.findings, c.finding) << testing::describeFindings(faulty.findings);
        const testing::StrictDecode conforming = strictDecode(c.file(false));
        EXPECT_EQ(strictProblems(conforming), "");
    }
}

} // namespace
} // namespace zorb::test
