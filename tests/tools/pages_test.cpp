// Images of several pages: multi-page TIFF and PDF written a row at a time,
// and the pages of a TIFF or a netpbm stream read back one after another.
#define POINTERHOLDER_TRANSITION 4
#include <gtest/gtest.h>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <unistd.h>

#include <filesystem>
#include <memory>

#include "file_io.h"
#include "image_io.h"
#include "image_pages.h"
#include "image_writer.h"
#include "status_assert.h"

namespace zorb::tool {
namespace {

// A page of width x height with a diagonal whose slope tells pages apart.
BilevelImage page(uint32_t width, uint32_t height, uint32_t slope) {
    BilevelImage image = BilevelImage::blank(width, height);
    for (uint32_t y = 0; y < height; ++y) {
        const uint32_t x = (y * slope) % width;
        image.row(y)[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
    }
    image.row(0)[0] |= 0x80;
    return image;
}

const BilevelImage PAGES[] = {page(13, 5, 2), page(70, 33, 3), page(8, 1, 1)};

// Writes every page through one writer made for them all.
Status writeDocument(ImageFormat format, std::vector<uint8_t> &bytes, uint32_t declared = 3) {
    VectorOutput out(bytes);
    const std::unique_ptr<RowSink> writer = makeImageWriter(format, out, {std::nullopt, declared});
    for (const BilevelImage &image : PAGES) {
        if (Status status = writer->beginImage(image.width, image.height); !status)
            return status;
        for (uint32_t y = 0; y < image.height; ++y)
            if (Status status = writer->writeRow(image.row(y)); !status)
                return status;
    }
    return writer->finish();
}

std::vector<BilevelImage> readPages(ImageInput &input) {
    PageReader pages(input);
    std::vector<BilevelImage> images;
    BilevelImage image;
    bool found = false;
    Status status;
    while ((status = pages.next({}, image, found)) && found)
        images.push_back(std::move(image));
    EXPECT_EQ(status.line(), "");
    EXPECT_FALSE(pages.more());
    return images;
}

TEST(Documents, AMultiPageTiffReadsBackPageByPage) {
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(succeeded(writeDocument(ImageFormat::tiff, bytes)));
    ImageInput input = ImageInput::ofBytes(bytes.data(), bytes.size());
    const std::vector<BilevelImage> back = readPages(input);
    ASSERT_EQ(back.size(), 3u);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(back[i], PAGES[i]) << "page " << i + 1;
    // Passing over pages lands on the one after them, and stops at the end.
    ImageInput again = ImageInput::ofBytes(bytes.data(), bytes.size());
    PageReader pages(again);
    BilevelImage third;
    bool found = false;
    for (int skipped = 0; skipped < 2; ++skipped) {
        ASSERT_TRUE(succeeded(pages.skip({}, found)));
        ASSERT_TRUE(found);
    }
    ASSERT_TRUE(succeeded(pages.next({}, third, found)));
    ASSERT_TRUE(found);
    EXPECT_EQ(third, PAGES[2]);
    EXPECT_TRUE(succeeded(pages.skip({}, found)));
    EXPECT_FALSE(found);
    // A single read takes the first page.
    BilevelImage first;
    ASSERT_TRUE(succeeded(parseImage(bytes, {}, first)));
    EXPECT_EQ(first, PAGES[0]);
}

// A TIFF made for some number of pages takes exactly that many: PageNumber
// says how many there are.
TEST(Documents, ATiffTakesThePagesItWasMadeFor) {
    std::vector<uint8_t> bytes;
    EXPECT_EQ(writeDocument(ImageFormat::tiff, bytes, 2).line(), "more pages than the TIFF was made for (2)");
    EXPECT_EQ(writeDocument(ImageFormat::tiff, bytes, 4).line(), "the TIFF has 3 of its 4 pages");
    EXPECT_EQ(writeDocument(ImageFormat::tiff, bytes, 1).line(), "this TIFF writer holds one image");
    // A page begun before the last one has all its rows is refused.
    VectorOutput out(bytes);
    const std::unique_ptr<RowSink> writer = makeImageWriter(ImageFormat::tiff, out, {std::nullopt, 2});
    ASSERT_TRUE(succeeded(writer->beginImage(8, 2)));
    ASSERT_TRUE(succeeded(writer->writeRow(PAGES[2].row(0))));
    EXPECT_EQ(writer->beginImage(8, 1).line(), "the TIFF page before is missing rows");
}

// A page per image, each one CCITT G4 image of the page's size whose data
// is written as coded, never through another filter.
TEST(Documents, APdfHasAG4ImagePerPage) {
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(succeeded(writeDocument(ImageFormat::pdf, bytes)));
    QPDF pdf;
    pdf.processMemoryFile("doc", reinterpret_cast<const char *>(bytes.data()), bytes.size());
    std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(pdf).getAllPages();
    ASSERT_EQ(pages.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        std::map<std::string, QPDFObjectHandle> images = pages[i].getImages();
        ASSERT_EQ(images.size(), 1u);
        QPDFObjectHandle dict = images.begin()->second.getDict();
        EXPECT_EQ(dict.getKey("/Width").getIntValue(), PAGES[i].width);
        EXPECT_EQ(dict.getKey("/Height").getIntValue(), PAGES[i].height);
        EXPECT_EQ(dict.getKey("/Filter").getName(), "/CCITTFaxDecode");
        EXPECT_EQ(dict.getKey("/DecodeParms").getKey("/K").getIntValue(), -1);
        // 200 dpi without a resolution: 72 / 200 points a pixel.
        QPDFObjectHandle box = pages[i].getObjectHandle().getKey("/MediaBox");
        EXPECT_NEAR(box.getArrayItem(2).getNumericValue(), PAGES[i].width * 0.36, 0.001);
    }
    // Nothing to write is no document.
    VectorOutput out(bytes);
    EXPECT_EQ(makeImageWriter(ImageFormat::pdf, out)->finish().line(), "a PDF needs at least one page");
}

// The images of a netpbm stream come one after another, from memory or a
// pipe alike; the pages of a TIFF by directory.
TEST(Documents, PagesOfAStreamAndOfATiffSeed) {
    const std::filesystem::path seeds = ZORB_READER_SEEDS;
    struct Case {
        const char *name;
        std::vector<std::pair<uint32_t, uint32_t>> sizes;
    } cases[] = {
        {"stream_p4_p2_p7.pbm", {{13, 5}, {3, 1}, {3, 2}}},
        {"pages3.tif", {{13, 5}, {13, 5}, {13, 5}}},
        {"p4.pbm", {{13, 5}}},
        {"grey1.png", {{13, 5}}},
    };
    BilevelImage picture;
    ASSERT_TRUE(succeeded(readImageFile((seeds / "p4.pbm").string(), {}, picture)));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(succeeded(readWholeFile((seeds / c.name).string(), bytes)));
        ImageInput memory = ImageInput::ofBytes(bytes.data(), bytes.size());
        const std::vector<BilevelImage> fromMemory = readPages(memory);
        ASSERT_EQ(fromMemory.size(), c.sizes.size());
        for (size_t i = 0; i < fromMemory.size(); ++i)
            EXPECT_EQ(std::make_pair(fromMemory[i].width, fromMemory[i].height), c.sizes[i]) << "page " << i + 1;
        EXPECT_EQ(fromMemory[0], picture);
        if (c.sizes[0] == c.sizes.back() && c.sizes.size() == 3) {
            EXPECT_EQ(fromMemory[2], picture);
        }

        int ends[2];
        ASSERT_EQ(::pipe(ends), 0);
        ASSERT_EQ(::write(ends[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        ::close(ends[1]);
        ImageInput pipe;
        ASSERT_TRUE(succeeded(ImageInput::open("/proc/self/fd/" + std::to_string(ends[0]), pipe)));
        EXPECT_EQ(readPages(pipe), fromMemory);
        ::close(ends[0]);
    }
    // The stream's last two images: 0 1 0, and a PAM where 0 is black.
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(succeeded(readWholeFile((seeds / "stream_p4_p2_p7.pbm").string(), bytes)));
    ImageInput input = ImageInput::ofBytes(bytes.data(), bytes.size());
    const std::vector<BilevelImage> images = readPages(input);
    EXPECT_EQ(images[1].row(0)[0], 0xA0);
    EXPECT_EQ(images[2].row(0)[0], 0x80);
    EXPECT_EQ(images[2].row(1)[0], 0x40);
}

// A page that cannot be read stops the pages with its reason; a stream
// that ends after an image holds that image alone.
TEST(Documents, ADamagedPageEndsThePagesWithItsReason) {
    const std::string text = std::string("P4 8 1\n\x81") + "P4 8 4\n\x01";
    ImageInput input = ImageInput::ofBytes(reinterpret_cast<const uint8_t *>(text.data()), text.size());
    PageReader pages(input);
    BilevelImage image;
    bool found = false;
    ASSERT_TRUE(succeeded(pages.next({}, image, found)));
    ASSERT_TRUE(found);
    EXPECT_EQ(image.row(0)[0], 0x81);
    EXPECT_TRUE(pages.more());
    const Status second = pages.next({}, image, found);
    ASSERT_FALSE(second);
    EXPECT_NE(second.reason().find("truncated"), std::string::npos) << second.reason();
}

} // namespace
} // namespace zorb::tool
