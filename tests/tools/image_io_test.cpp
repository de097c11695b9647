// Image files in and out of the tool, checked against what libpng and
// libtiff themselves make of them.
#include <gtest/gtest.h>

#include <png.h>
#include <tiffio.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <unistd.h>

#include "file_io.h"
#include "image_io.h"
#include "image_writer.h"
#include "pbm.h"
#include "status_assert.h"

namespace zorb::tool {
namespace {

// 13 x 5: a frame, a diagonal and a full last row, so that polarity,
// row order and the padding of a width that is not a multiple of 8 show.
BilevelImage pattern() {
    // A set bit means black and rows are packed most significant bit first, so 13 pixels take two
    // bytes with three padding bits at the end of the second.
    BilevelImage image = BilevelImage::blank(13, 5);
    // x >> 3 picks the byte and x & 7 the bit within it: x = 12 lands in byte 1 with mask 0x80 >>
    // 4 = 0x08. The OR lets strokes overlap without erasing each other.
    auto set = [&](uint32_t x, uint32_t y) { image.row(y)[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7)); };
    for (uint32_t x = 0; x < 13; ++x)
        set(x, 4);
    // The diagonal takes x = 0, 2, 4, 6, 8 from top to bottom. With the corner pixel set below,
    // the rows become 80 08, 20 00, 08 00, 02 00 and FF F8 in hex. No two rows are equal and none
    // reads the same mirrored, so a flipped image cannot pass for the right one.
    for (uint32_t y = 0; y < 5; ++y)
        set(y * 2, y);
    set(12, 0);
    return image;
}

// The process id keeps test processes that run at the same time apart. Within one process a name
// gives the same path each time, so the tests that loop remove their file before the next pass
// writes it again.
std::string tempPath(const std::string &name) {
    return (std::filesystem::temp_directory_path() / ("zorb_image_io_" + std::to_string(getpid()) + "_" + name)).string();
}

struct Rgba {
    uint8_t r, g, b, a;
};

// A PNG made by libpng's own writer from RGBA or grey pixels.
std::vector<uint8_t> makePng(uint32_t width, uint32_t height, uint32_t format, const std::vector<uint8_t> &pixels) {
    png_image image;
    // libpng's simplified API wants the structure zeroed and the version filled in before the
    // first call; it refuses a structure whose version does not match.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = format;
    png_alloc_size_t size = 0;
    // The first call only measures: it puts the needed byte count into size. A row stride of 0
    // tells libpng that the rows are tightly packed, so pixels must hold width * height * channels
    // bytes. EXPECT is used because ASSERT can only return from a void function.
    EXPECT_TRUE(png_image_write_get_memory_size(image, size, 0, pixels.data(), 0, nullptr));
    std::vector<uint8_t> bytes(size);
    EXPECT_TRUE(png_image_write_to_memory(&image, bytes.data(), &size, 0, pixels.data(), 0, nullptr));
    // The writing call updates size to the number of bytes it really produced, so the buffer is
    // cut to that.
    bytes.resize(size);
    return bytes;
}

TEST(ImageWriting, EveryFormatReadsBackAsTheSameImage) {
    const BilevelImage image = pattern();
    for (ImageFormat format : {ImageFormat::png, ImageFormat::pbm, ImageFormat::tiff}) {
        SCOPED_TRACE(extensionOf(format));
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(succeeded(formatImage(image, format, bytes)));
        BilevelImage back;
        // The default options carry no threshold, so the round trip also proves that each writer's
        // output is read as pure black and white: a grey pixel would be refused here.
        ASSERT_TRUE(succeeded(parseImage(bytes, {}, back)));
        EXPECT_EQ(back, image);
    }
}

TEST(ImageWriting, PngIsOneBitGreyWithBlackPixelsBlack) {
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(succeeded(formatImage(pattern(), ImageFormat::png, bytes)));
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()));
    // bytes 24 and 25 of a PNG: the IHDR's bit depth and colour type.
    EXPECT_EQ(bytes[24], 1);
    // The offsets add up from the start of the file: 8 signature bytes, 4 of chunk length, 4 of
    // chunk type, then 4 each for width and height make 24 for the depth and 25 for the colour
    // type.
    EXPECT_EQ(bytes[25], PNG_COLOR_TYPE_GRAY);
    // This has to come after the begin call, which fills in the format of the file itself, and
    // before the size is computed from it. Asking for 8-bit grey makes libpng expand each 1-bit
    // sample to 0 or 255.
    image.format = PNG_FORMAT_GRAY;
    // One byte per pixel without row padding gives 13 * 5 = 65 bytes, which is why the pixel (x,
    // y) is found at y * 13 + x.
    std::vector<uint8_t> grey(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, grey.data(), 0, nullptr));
    const BilevelImage expected = pattern();
    for (uint32_t y = 0; y < 5; ++y)
        for (uint32_t x = 0; x < 13; ++x)
            EXPECT_EQ(grey[y * 13 + x], expected.black(x, y) ? 0 : 255) << x << "," << y;
}

TEST(ImageWriting, TiffIsGroup4MinIsWhiteWithBlackPixelsBlack) {
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(succeeded(formatImage(pattern(), ImageFormat::tiff, bytes)));
    const std::string path = tempPath("out.tif");
    // The bytes go through a real file because TIFFOpen takes a path.
    ASSERT_TRUE(succeeded(writeFileAtomically(path, bytes)));
    TIFF *tiff = TIFFOpen(path.c_str(), "r");
    ASSERT_NE(tiff, nullptr);
    // The starting values are ones the checks below reject. PHOTOMETRIC_MINISWHITE is 0, so a
    // photometric that started at 0 would pass even if the tag were absent from the file.
    uint16_t compression = 0, photometric = 99;
    uint32_t rowsPerStrip = 0;
    TIFFGetField(tiff, TIFFTAG_COMPRESSION, &compression);
    TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric);
    TIFFGetField(tiff, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    EXPECT_EQ(compression, COMPRESSION_CCITTFAX4);
    EXPECT_EQ(photometric, PHOTOMETRIC_MINISWHITE);
    EXPECT_EQ(TIFFNumberOfStrips(tiff), 1u);
    std::vector<uint32_t> raster(13 * 5);
    // The orientation argument puts the top row first in the raster. The plain TIFFReadRGBAImage
    // starts at the bottom-left corner, which would compare the rows upside down.
    ASSERT_TRUE(TIFFReadRGBAImageOriented(tiff, 13, 5, raster.data(), ORIENTATION_TOPLEFT, 0));
    // The raster is the test's own memory, so the file can be closed and removed before the pixels
    // are compared; TIFFGetR just takes the red byte out of a packed word.
    TIFFClose(tiff);
    std::filesystem::remove(path);
    const BilevelImage expected = pattern();
    for (uint32_t y = 0; y < 5; ++y)
        for (uint32_t x = 0; x < 13; ++x)
            EXPECT_EQ(TIFFGetR(raster[y * 13 + x]), expected.black(x, y) ? 0u : 255u) << x << "," << y;
}

TEST(ImageWriting, PngAndTiffRefuseAnImageWithoutPixelsWhilePbmTakesIt) {
    // Width 0 with height 3 makes the two dimensions tell apart in the message, which must contain
    // 0x3.
    const BilevelImage empty = BilevelImage::blank(0, 3);
    std::vector<uint8_t> bytes;
    const Status png = formatImage(empty, ImageFormat::png, bytes);
    ASSERT_FALSE(png);
    EXPECT_NE(png.reason().find("0x3"), std::string::npos) << png.reason();
    EXPECT_FALSE(formatImage(empty, ImageFormat::tiff, bytes));
    EXPECT_TRUE(succeeded(formatImage(empty, ImageFormat::pbm, bytes)));
}

// Bilevel TIFFs of each compression and photometric, written by libtiff.
TEST(ImageReading, BilevelTiffOfAnyCompressionAndPhotometric) {
    const BilevelImage image = pattern();
    // The two CCITT schemes code bilevel data only, while PackBits and LZW work on plain bytes.
    // With both photometrics this gives ten files, each of which must read back as the same
    // picture.
    const uint16_t compressions[] = {COMPRESSION_NONE, COMPRESSION_CCITTFAX3, COMPRESSION_CCITTFAX4,
                                     COMPRESSION_PACKBITS, COMPRESSION_LZW};
    for (uint16_t compression : compressions) {
        for (uint16_t photometric : {PHOTOMETRIC_MINISWHITE, PHOTOMETRIC_MINISBLACK}) {
            SCOPED_TRACE("compression " + std::to_string(compression) + " photometric " + std::to_string(photometric));
            const std::string path = tempPath("in.tif");
            TIFF *tiff = TIFFOpen(path.c_str(), "w");
            ASSERT_NE(tiff, nullptr);
            TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, image.width);
            TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, image.height);
            TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 1);
            TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
            TIFFSetField(tiff, TIFFTAG_COMPRESSION, compression);
            TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, photometric);
            // Two rows per strip split the five rows into strips of 2, 2 and 1, so the reader has
            // to join strips and cope with a shorter last one.
            TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 2);
            for (uint32_t y = 0; y < image.height; ++y) {
                // The row is copied because the inversion below must not touch the image that the
                // result is compared with, and because libtiff takes a non-const buffer.
                std::vector<uint8_t> row(image.row(y), image.row(y) + image.rowBytes());
                // With MINISBLACK a 1-bit is white, so the bytes are inverted to keep the picture
                // the same. The padding bits flip along with the rest: row 0 goes from 80 08 to 7F
                // F7.
                if (photometric == PHOTOMETRIC_MINISBLACK)
                    for (uint8_t &byte : row)
                        byte = static_cast<uint8_t>(~byte);
                ASSERT_EQ(TIFFWriteScanline(tiff, row.data(), y, 0), 1);
            }
            // Closing writes the TIFF directory, so the file is complete only after this and must
            // not be read earlier.
            TIFFClose(tiff);
            BilevelImage back;
            ASSERT_TRUE(succeeded(readImageFile(path, {}, back)));
            std::filesystem::remove(path);
            EXPECT_EQ(back, image);
        }
    }
}

// Tiles and bottom-up rows go through libtiff's RGBA reader and still come
// out upright and black and white.
TEST(ImageReading, TiledAndBottomUpBilevelTiff) {
    const BilevelImage image = pattern();
    for (bool tiled : {false, true}) {
        SCOPED_TRACE(tiled ? "tiled" : "bottom-up");
        const std::string path = tempPath("odd.tif");
        TIFF *tiff = TIFFOpen(path.c_str(), "w");
        ASSERT_NE(tiff, nullptr);
        TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, image.width);
        TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, image.height);
        TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 1);
        TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
        if (tiled) {
            // One 16 x 16 tile holds the whole 13 x 5 image.
            TIFFSetField(tiff, TIFFTAG_TILEWIDTH, 16);
            TIFFSetField(tiff, TIFFTAG_TILELENGTH, 16);
            ASSERT_EQ(TIFFTileSize(tiff), 32);
            // Under MINISWHITE a 0-bit is white, so the part of the tile that lies outside the
            // image stays white.
            std::vector<uint8_t> tile(32, 0);
            // A tile row is 16 bits, or 2 bytes, wide, just as an image row is, so row 4 starts at
            // offset 8.
            for (uint32_t y = 0; y < image.height; ++y)
                std::copy(image.row(y), image.row(y) + image.rowBytes(), tile.begin() + 2 * y);
            ASSERT_EQ(TIFFWriteTile(tiff, tile.data(), 0, 0, 0, 0), 32);
        } else {
            // The tag only states that the first stored row is the bottom one; libtiff does not
            // reorder what is written. The loop therefore stores the rows in reverse itself, with
            // y = 0 carrying image row 4.
            TIFFSetField(tiff, TIFFTAG_ORIENTATION, ORIENTATION_BOTLEFT);
            for (uint32_t y = 0; y < image.height; ++y) {
                std::vector<uint8_t> row(image.row(image.height - 1 - y), image.row(image.height - 1 - y) + image.rowBytes());
                ASSERT_EQ(TIFFWriteScanline(tiff, row.data(), y, 0), 1);
            }
        }
        TIFFClose(tiff);
        BilevelImage back;
        ASSERT_TRUE(succeeded(readImageFile(path, {}, back)));
        std::filesystem::remove(path);
        EXPECT_EQ(back, image);
    }
}

TEST(ImageReading, EightBitGreyThatIsOnlyBlackAndWhiteNeedsNoThreshold) {
    // Two rows of three samples. The checks below compare whole bytes, so they also require the
    // five padding bits of each row to be 0.
    const std::vector<uint8_t> grey = {0, 255, 255, 255, 0, 0};
    BilevelImage image;
    ASSERT_TRUE(succeeded(parseImage(makePng(3, 2, PNG_FORMAT_GRAY, grey), {}, image)));
    EXPECT_EQ(image.width, 3u);
    EXPECT_EQ(image.row(0)[0], 0x80); // black, white, white
    EXPECT_EQ(image.row(1)[0], 0x60); // white, black, black
}

TEST(ImageReading, GreyOrColourIsRefusedWithoutAThresholdForEveryFormat) {
    // The inputs cover opaque grey, opaque colour, half-transparent black, which becomes a mid
    // grey over white, and a text greymap. The refusal has to name the option that would let the
    // file through.
    std::string plainPgm = "P2\n2 1\n255\n0 100\n";
    const std::vector<std::vector<uint8_t>> inputs = {
        makePng(2, 1, PNG_FORMAT_GRAY, {0, 100}),
        makePng(1, 1, PNG_FORMAT_RGBA, {255, 0, 0, 255}),
        makePng(1, 1, PNG_FORMAT_RGBA, {0, 0, 0, 128}),
        std::vector<uint8_t>(plainPgm.begin(), plainPgm.end()),
    };
    for (const auto &bytes : inputs) {
        BilevelImage image;
        const Status read = parseImage(bytes, {}, image);
        ASSERT_FALSE(read);
        EXPECT_NE(read.reason().find("--threshold"), std::string::npos) << read.reason();
    }
}

// Luminance below the threshold is black; transparency shows white.
TEST(ImageReading, ThresholdConvertsThroughLuminance) {
    // The grey pairs pin the boundary: at threshold 128, luma 127 is black and 128 is already
    // white. Green at 150 changes sides between thresholds 128 and 160, and white stays white even
    // at 255 because 255 is not below it.
    struct Case {
        Rgba pixel;
        int threshold;
        bool black;
    } cases[] = {
        {{100, 100, 100, 255}, 128, true},  {{200, 200, 200, 255}, 128, false},
        {{127, 127, 127, 255}, 128, true},  {{128, 128, 128, 255}, 128, false},
        {{255, 0, 0, 255}, 128, true},      // luma 76
        {{0, 255, 0, 255}, 128, false},     // luma 150
        {{0, 255, 0, 255}, 160, true},      {{0, 0, 255, 255}, 30, true}, // luma 29
        {{0, 0, 0, 0}, 255, false},         // fully transparent black is white
        {{0, 0, 0, 255}, 1, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.pixel.r) + "," + std::to_string(c.pixel.g) + "," + std::to_string(c.pixel.b) +
                     "," + std::to_string(c.pixel.a) + " threshold " + std::to_string(c.threshold));
        BilevelImage image;
        // The braces set the threshold alone and leave the pixel limit at its default.
        ASSERT_TRUE(succeeded(parseImage(makePng(1, 1, PNG_FORMAT_RGBA, {c.pixel.r, c.pixel.g, c.pixel.b, c.pixel.a}),
                                         {c.threshold}, image)));
        EXPECT_EQ(image.black(0, 0), c.black);
    }
}

TEST(ImageReading, NetpbmGreymapsAndPixmaps) {
    // In P1 and P4 a 1 is black, while in the grey and colour kinds 0 is black, so the digits 1 0
    // 1 and the samples 0 15 0 both give 1010 0000 = 0xA0. Zero bytes are appended as single
    // characters because a zero inside a literal would end the string there. The 65535 case has
    // two bytes per sample.
    struct Case {
        std::string bytes;
        std::optional<int> threshold;
        uint8_t row0;
    } cases[] = {
        {"P1\n3 1\n1 0 1\n", {}, 0xA0},
        {std::string("P4\n3 1\n") + '\xA0', {}, 0xA0},
        {"P2\n3 1\n15\n0 15 0\n", {}, 0xA0},
        {std::string("P5 3 1 255\n") + '\0' + '\xff' + '\xff', {}, 0x80},
        {std::string("P5\n2 1\n65535\n") + '\0' + '\0' + '\xff' + '\xff', {}, 0x80},
        {"P3\n2 1\n255\n255 255 255 0 0 0\n", {}, 0x40},
        {std::string("P6\n2 1\n255\n") + '\xff' + '\0' + '\0' + '\0' + '\xff' + '\0', 128, 0x80}, // red, green
        {"P2\n3 1\n100\n10 60 40\n", 128, 0xA0}, // 26, 153, 102 in 0-255
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.bytes.substr(0, 2));
        BilevelImage image;
        ASSERT_TRUE(succeeded(parseImage(std::vector<uint8_t>(c.bytes.begin(), c.bytes.end()), {c.threshold}, image)));
        EXPECT_EQ(image.row(0)[0], c.row0);
    }
}

TEST(ImageReading, DamagedOrForeignFilesGiveAReason) {
    std::vector<uint8_t> png = makePng(4, 4, PNG_FORMAT_GRAY, std::vector<uint8_t>(16, 0));
    std::vector<uint8_t> tiff;
    ASSERT_TRUE(succeeded(formatImage(pattern(), ImageFormat::tiff, tiff)));
    // Six samples are promised and two delivered. The bilevel counterpart below needs 3 rows of 2
    // bytes and also has two.
    const std::string pgm = "P5\n3 2\n255\n\x01\x02";
    // No pixel data follows this header or the next, yet the reason expected is the size limit, so
    // the dimensions must be checked before the data is found to be missing.
    const std::string huge = "P5\n70000 1\n255\n";
    const std::string hugePbm = "P4\n1 70000\n";
    const std::string shortPbm = "P4\n16 3\n\x01\x02";
    // The cut PNG and TIFF keep their leading signature, so they must be recognised and then
    // reported as damaged, whereas the GIF signature and the empty input match no known kind.
    const std::vector<std::pair<std::vector<uint8_t>, std::string>> cases = {
        {std::vector<uint8_t>(png.begin(), png.begin() + static_cast<std::ptrdiff_t>(png.size() / 2)), "PNG"},
        {std::vector<uint8_t>(tiff.begin(), tiff.begin() + 10), "TIFF"},
        {std::vector<uint8_t>(pgm.begin(), pgm.end()), "truncated"},
        {std::vector<uint8_t>(huge.begin(), huge.end()), "65535"},
        {std::vector<uint8_t>(hugePbm.begin(), hugePbm.end()), "65535"},
        {std::vector<uint8_t>(shortPbm.begin(), shortPbm.end()), "truncated"},
        {{'G', 'I', 'F', '8', '9', 'a'}, "not an image"},
        {{}, "not an image"},
    };
    for (const auto &[bytes, expected] : cases) {
        BilevelImage image;
        // Passing a threshold rules out a refusal for being grey, so the failure has to come from
        // the damage itself.
        const Status read = parseImage(bytes, {128}, image);
        ASSERT_FALSE(read) << expected;
        EXPECT_NE(read.reason().find(expected), std::string::npos) << read.reason();
    }
}

// The seed files of the reader harness draw the same 13 x 5 picture in every
// kind of file the readers tell apart (1-bit, grey, RGB, palette, alpha,
// interlaced, bottom-up, tiled, each compression); all must read as it.
TEST(ImageReading, EverySeedOfThePictureReadsAsThePicture) {
    const std::filesystem::path seeds = ZORB_READER_SEEDS;
    BilevelImage expected;
    ASSERT_TRUE(succeeded(readImageFile((seeds / "p4.pbm").string(), {}, expected)));
    // Each of these draws something else on purpose: grey, colour, JPEG.
    const std::set<std::string> others = {"grey2_shades.png", "p5_grey.pgm", "p3_colour.ppm", "palette4.png",
                                          "grey8_jpeg.tif"};
    // Counts the files really compared, so that a seed directory with few or no files fails the
    // check at the end instead of passing with nothing tested.
    int count = 0;
    for (const auto &entry : std::filesystem::directory_iterator(seeds)) {
        const std::string name = entry.path().filename().string();
        if (others.count(name) != 0)
            continue;
        SCOPED_TRACE(name);
        BilevelImage image;
        ASSERT_TRUE(succeeded(readImageFile(entry.path().string(), {}, image)));
        EXPECT_EQ(image, expected);
        ++count;
    }
    EXPECT_GT(count, 20);
}

// A pipe has no size and cannot seek: netpbm and PNG are read as they come,
// a TIFF is copied aside first. Either way the image is the same.
TEST(ImageReading, AStreamReadsAsTheFileDoes) {
    const std::filesystem::path seeds = ZORB_READER_SEEDS;
    for (const char *name : {"p4.pbm", "p1.pbm", "p5_16bit.pgm", "p6.ppm", "bw.pam", "rgb_alpha.pam", "grey1.png",
                             "grey16_interlaced.png",
                             "bilevel_g4.tif", "bilevel_tiled_none.tif", "rgba8.tif"}) {
        SCOPED_TRACE(name);
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(succeeded(readWholeFile((seeds / name).string(), bytes)));
        int ends[2];
        ASSERT_EQ(::pipe(ends), 0);
        // The whole file is written before anything reads the pipe, so it must fit in the pipe's
        // buffer; a larger seed added to the list would block here for good.
        ASSERT_EQ(::write(ends[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        ::close(ends[1]);
        BilevelImage fromPipe, fromMemory;
        // The /proc path lets a function that takes a file name open the pipe. The write end has
        // to be closed by now, or a reader that looks for the end of the stream would wait
        // forever.
        const Status read = readImageFile("/proc/self/fd/" + std::to_string(ends[0]), {}, fromPipe);
        ::close(ends[0]);
        // The result is asserted only after the read end is closed, so a failed read does not
        // leave the descriptor open for the rest of the run.
        ASSERT_TRUE(succeeded(read));
        ASSERT_TRUE(succeeded(parseImage(bytes, {}, fromMemory)));
        EXPECT_EQ(fromPipe, fromMemory);
    }
}

// Shown over white, opaque black and white and fully transparent pixels
// are black and white: no threshold needed. Anything in between is grey.
TEST(ImageReading, TransparencyIsShownOverWhite) {
    struct Case {
        std::vector<uint8_t> rgba; // two pixels
        bool accepted;
        // The packed row, looked at only when the image is accepted. White at alpha 100 blends
        // white with white and stays 255, while black at alpha 128 comes out near 127 and is
        // refused. The opaque pixel 10, 0, 0 shows that almost black does not count as black.
        uint8_t row0;
    } cases[] = {
        {{0, 0, 0, 255, 255, 255, 255, 255}, true, 0x80},
        {{0, 0, 0, 255, 0, 0, 0, 0}, true, 0x80},         // transparent black is white
        {{200, 10, 10, 0, 0, 0, 0, 255}, true, 0x40},     // so is transparent colour
        {{255, 255, 255, 100, 0, 0, 0, 255}, true, 0x40}, // half-transparent white stays white
        {{0, 0, 0, 128, 0, 0, 0, 255}, false, 0},         // half-transparent black is grey
        {{10, 0, 0, 255, 0, 0, 0, 255}, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.rgba[0]) + "," + std::to_string(c.rgba[3]));
        BilevelImage image;
        const Status read = parseImage(makePng(2, 1, PNG_FORMAT_RGBA, c.rgba), {}, image);
        ASSERT_EQ(read.ok(), c.accepted) << read.line();
        if (read)
            EXPECT_EQ(image.row(0)[0], c.row0);
        else
            EXPECT_NE(read.reason().find("--threshold"), std::string::npos) << read.reason();
    }
}

// The limit holds in every reader, at one pixel past it, and lets an image
// of exactly that many pixels through.
TEST(ImageReading, EveryReaderKeepsToThePixelLimit) {
    std::vector<uint8_t> tiff, pbm;
    ASSERT_TRUE(succeeded(formatImage(pattern(), ImageFormat::tiff, tiff)));
    ASSERT_TRUE(succeeded(formatImage(pattern(), ImageFormat::pbm, pbm)));
    // Sixty-five digits for 13 x 5 pixels, without spaces between them, which the plain format
    // allows.
    const std::string plain = "P1 13 5 " + std::string(65, '0');
    const std::string grey = "P5 13 5 255\n" + std::string(65, '\xff');
    const std::vector<std::pair<const char *, std::vector<uint8_t>>> files = {
        {"pbm", pbm},
        {"plain pbm", std::vector<uint8_t>(plain.begin(), plain.end())},
        {"pgm", std::vector<uint8_t>(grey.begin(), grey.end())},
        {"png", makePng(13, 5, PNG_FORMAT_GRAY, std::vector<uint8_t>(65, 255))},
        {"tiff", tiff},
        {"pam", [] {
             // A PAM sample of 1 at MAXVAL 1 is white, the opposite of a PBM bit, so this image is
             // blank.
             const std::string pam = "P7\nWIDTH 13\nHEIGHT 5\nDEPTH 1\nMAXVAL 1\nTUPLTYPE BLACKANDWHITE\nENDHDR\n" +
                                     std::string(65, '\1');
             return std::vector<uint8_t>(pam.begin(), pam.end());
         }()},
    };
    for (const auto &[kind, bytes] : files) {
        SCOPED_TRACE(kind);
        BilevelImage image;
        ReadOptions options;
        options.maxPixels = 64;
        const Status refused = parseImage(bytes, options, image);
        ASSERT_FALSE(refused);
        EXPECT_NE(refused.reason().find("13x5 is 65 pixels, more than --max-pixels 64"), std::string::npos)
            << refused.reason();
        // The same bytes must now be accepted, which shows that the limit alone caused the refusal
        // above and not some other fault in the input.
        options.maxPixels = 65;
        EXPECT_TRUE(succeeded(parseImage(bytes, options, image)));
    }
}

TEST(ImageFormats, NamesAndExtensions) {
    // The extension is matched without regard to case, and the dot in the directory name must not
    // be taken for its start.
    EXPECT_EQ(formatOfPath("dir.d/a.PNG"), ImageFormat::png);
    EXPECT_EQ(formatOfPath("a.tif"), ImageFormat::tiff);
    EXPECT_EQ(formatOfPath("a.tiff"), ImageFormat::tiff);
    EXPECT_EQ(formatOfPath("a.pbm"), ImageFormat::pbm);
    EXPECT_EQ(formatOfPath("doc.Pdf"), ImageFormat::pdf);
    EXPECT_EQ(formatNamed("PDF"), ImageFormat::pdf);
    EXPECT_EQ(formatOfPath("a.jpg"), std::nullopt);
    // A path needs a dot before the extension, so a file called just png has no format, while
    // formatNamed takes the bare name. An unknown format gives an empty optional in both
    // functions.
    EXPECT_EQ(formatOfPath("png"), std::nullopt);
    EXPECT_EQ(formatNamed("gif"), std::nullopt);
}

} // namespace
} // namespace zorb::tool
