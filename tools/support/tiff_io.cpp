/*
 * Reads one page of a TIFF held in memory into a bilevel image, and counts the pages of a file.
 * readTiff opens the input, collects the page's fields in a Layout, checks the size and the place
 * of the strips or tiles, and then picks one of four readers: 1-bit strips, 1-bit tiles, grey or
 * RGB strips, or libtiff's RGBA conversion for the rest. The readers fill a BilevelBuilder and
 * share a TiffSource, where the libtiff callbacks leave their messages; they test it after each
 * read, since a decoder may report success on broken data.
 */
#include "tiff_io.h"

#include <tiffio.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <memory>

#include "grey_image.h"
#include "tiff_memory.h"

namespace zorb::tool {

// The first two bytes give the byte order, II for little-endian and MM for big-endian, and the
// next two hold 42 for classic TIFF or 43 for BigTIFF in that order. A little-endian classic file
// thus starts 'I', 'I', 42, 0. Fewer than four bytes are no TIFF.
bool isTiff(const std::vector<uint8_t> &bytes) {
    return bytes.size() >= 4 && ((bytes[0] == 'I' && bytes[1] == 'I' && (bytes[2] == 42 || bytes[2] == 43) && bytes[3] == 0) ||
                                 (bytes[0] == 'M' && bytes[1] == 'M' && bytes[2] == 0 && (bytes[3] == 42 || bytes[3] == 43)));
}

namespace {

// A TIFF being read, always from one block of memory that libtiff maps.
struct TiffSource {
    TiffMemory memory;
    bool decoding = false; // set once the directory is read
    std::string error;     // libtiff's first error since the last clearMessages
    std::string damage;    // the first complaint of a decoder about the pixels

    uint64_t size() const { return memory.size; }
    // Leaves damage alone: that is recorded only while decoding, and it has to fail the page.
    void clearMessages() { error.clear(); }
    std::string reason(const std::string &fallback) const {
        // An error of libtiff's outranks a decoder's complaint, and the fallback serves only when
        // both are empty.
        return "TIFF: " + (!error.empty() ? error : !damage.empty() ? damage : fallback);
    }
    // The reason, saying where when libtiff's own message does not.
    std::string reason(const std::string &fallback, const std::string &where) const {
        // The fallback usually names the place already, as in "cannot read row 5"; a message from
        // libtiff replaces it and so gets " (row 5)" added.
        return error.empty() && damage.empty() ? "TIFF: " + fallback : reason(fallback) + " (" + where + ")";
    }
};

int onReadError(TIFF *, void *userData, const char *, const char *format, va_list args) {
    auto *file = static_cast<TiffSource *>(userData);
    // Only the first error is kept, as later ones tend to follow from it.
    if (file->error.empty()) {
        file->error = tiffMessage(format, args);
    }
    // A nonzero return tells libtiff that the message is dealt with, so its global handler does
    // not print it as well.
    return 1;
}

// The fax and PackBits decoders only warn about broken data and then make
// up the rest of the row; for us that is damage. Other warnings (unknown
// tags and the like) say nothing about the pixels.
int onReadWarning(TIFF *, void *userData, const char *module, const char *format, va_list args) {
    auto *file = static_cast<TiffSource *>(userData);
    // Comparing prefixes covers the names of the various fax decoding routines, which all start
    // with "Fax". The module may be null, and strncmp must not see that.
    const bool fromDecoder = module != nullptr && (std::strncmp(module, "Fax", 3) == 0 ||
                                                   std::strncmp(module, "PackBits", 8) == 0);
    if (file->decoding && fromDecoder && file->damage.empty()) {
        file->damage = tiffMessage(format, args);
    }
    return 1;
}

// No single allocation of libtiff's, nor a tile or band of ours, is larger.
constexpr uint64_t MAX_SINGLE_ALLOCATION = uint64_t{256} << 20;
// The RGBA rows read at once, at most.
constexpr uint64_t MAX_RGBA_BAND_BYTES = uint64_t{32} << 20;

// Opens the whole of input as a TIFF; file holds the memory that tiff maps,
// so it must outlive tiff.
Status openInput(ImageInput &input, TiffSource &file, TiffHandle &tiff) {
    // The callbacks get &file as their user data, so file must also stay at its address while tiff
    // is open.
    const uint8_t *data = nullptr;
    size_t size = 0;
    if (Status status = input.whole(data, size); !status)
        return status;
    file.memory = TiffMemory::reading(data, size);
    tiff = openTiffMemory(file.memory, "r",
                          {onReadError, onReadWarning, &file, static_cast<tmsize_t>(MAX_SINGLE_ALLOCATION)});
    if (!tiff)
        return Failure{file.reason("cannot read the file")};
    return {};
}

// The fields of the page's directory that decide how it is read. The initial values stand where
// the file states nothing; hasPhotometric keeps a stated photometric apart from the initial one.
struct Layout {
    uint32_t width = 0, height = 0;
    uint16_t bitsPerSample = 1, samplesPerPixel = 1, photometric = PHOTOMETRIC_MINISWHITE;
    uint16_t orientation = ORIENTATION_TOPLEFT, planar = PLANARCONFIG_CONTIG, compression = COMPRESSION_NONE;
    uint16_t extraSamples = 0;
    bool hasPhotometric = false;
    bool tiled = false;
    uint32_t tileWidth = 0, tileLength = 0, rowsPerStrip = 0;
};

// Whether rows run bottom-up (the orientations libtiff flips vertically).
bool flippedVertically(uint16_t orientation) {
    return orientation == ORIENTATION_BOTRIGHT || orientation == ORIENTATION_BOTLEFT ||
           orientation == ORIENTATION_RIGHTBOT || orientation == ORIENTATION_LEFTBOT;
}

// Every strip or tile lies inside the file, and an uncompressed one holds
// all its pixels: a page never comes out of data the file does not have.
Status checkStriles(TIFF *tiff, const TiffSource &file, const Layout &layout) {
    const uint32_t count = layout.tiled ? TIFFNumberOfTiles(tiff) : TIFFNumberOfStrips(tiff);
    const char *kind = layout.tiled ? "tile" : "strip";
    // With separate planes the strips of all samples are numbered in one run, plane after plane.
    // For 3 samples and 12 strips, perPlane is 4, and strip 5 is the second strip of the second
    // plane.
    const uint32_t perPlane = layout.planar == PLANARCONFIG_SEPARATE && layout.samplesPerPixel > 0
                                  ? count / layout.samplesPerPixel
                                  : count;
    if (count == 0)
        return Failure{std::string("TIFF: the page has no ") + kind + "s"};
    // Each holds a byte at least, so a file cannot hold many more than its
    // size (a single uncompressed strip may come back cut into one a row).
    if (count > std::max<uint64_t>(file.size(), MAX_IMAGE_SIDE))
        return Failure{"TIFF: " + std::to_string(count) + " " + kind + "s in a file of " + std::to_string(file.size()) +
                       " bytes"};
    for (uint32_t i = 0; i < count; ++i) {
        int failed = 0;
        const uint64_t offset = TIFFGetStrileOffsetWithErr(tiff, i, &failed);
        // After a failed offset the byte count is not asked for, so that a second call cannot
        // overwrite failed.
        const uint64_t bytes = failed ? 0 : TIFFGetStrileByteCountWithErr(tiff, i, &failed);
        const std::string which = std::string(kind) + " " + std::to_string(i);
        if (failed)
            return Failure{file.reason("cannot find " + which)};
        if (bytes == 0)
            return Failure{"TIFF: " + which + " has no data"};
        // Written as a subtraction because offset + bytes could wrap around in 64 bits. In a file
        // of 1000 bytes, offset 900 with 200 bytes fails, as 200 is more than the 100 left.
        if (offset > file.size() || bytes > file.size() - offset)
            return Failure{"TIFF: " + which + " lies past the end of the file"};
        // Only uncompressed data has a size known beforehand; a compressed strip that is too short
        // shows up while it is decoded.
        if (layout.compression == COMPRESSION_NONE) {
            uint64_t needed = 0;
            if (layout.tiled) {
                needed = TIFFTileSize64(tiff);
            } else {
                // The last strip of a plane may be shorter than the others. With 100 rows in
                // strips of 32, strip 3 starts at row 96 and needs only min(32, 4) = 4 rows. The
                // inner min keeps the subtraction from wrapping when a strip starts past the last
                // row.
                const uint32_t first = (perPlane > 0 ? i % perPlane : 0) * layout.rowsPerStrip;
                needed = TIFFVStripSize64(tiff, std::min(layout.rowsPerStrip, layout.height - std::min(first, layout.height)));
            }
            if (bytes < needed)
                return Failure{"TIFF: " + which + " is truncated (" + std::to_string(bytes) + " of " +
                               std::to_string(needed) + " bytes)"};
        }
    }
    return {};
}

// Reverses the order of the rows, for pages stored bottom-up.
void flipRows(BilevelImage &image) {
    const size_t rowBytes = image.rowBytes();
    // bottom is one past the lower row of the pair. With 5 rows it swaps 0 with 4 and 1 with 3,
    // then stops at top 2 and bottom 3, leaving the middle row in place. Heights 0 and 1 swap
    // nothing.
    for (uint32_t top = 0, bottom = image.height; top + 1 < bottom; ++top, --bottom)
        std::swap_ranges(image.row(top), image.row(top) + rowBytes, image.row(bottom - 1));
}

// 1-bit strips, a scanline at a time.
Status readBilevelStrips(TIFF *tiff, TiffSource &file, const Layout &layout, BilevelBuilder &rows) {
    // The bitmap uses 1 for black, which is what MinIsWhite stores; MinIsBlack has it the other
    // way round.
    const bool invert = layout.photometric == PHOTOMETRIC_MINISBLACK;
    const size_t rowBytes = (static_cast<size_t>(layout.width) + 7) / 8;
    // libtiff writes a full scanline straight into the builder's row, so the two sizes must agree
    // or it would write past the row.
    if (TIFFScanlineSize64(tiff) != rowBytes)
        return Failure{file.reason("bad row size")};
    for (uint32_t y = 0; y < layout.height; ++y) {
        uint8_t *row = rows.nextRow();
        // A return of 1 is not enough: the fax decoders can fill in the rest of a broken row and
        // merely warn, which leaves its trace in damage.
        if (TIFFReadScanline(tiff, row, y, 0) != 1 || !file.error.empty() || !file.damage.empty())
            return Failure{file.reason("cannot read row " + std::to_string(y), "row " + std::to_string(y))};
        if (invert)
            for (size_t i = 0; i < rowBytes; ++i)
                row[i] = static_cast<uint8_t>(~row[i]);
    }
    return {};
}

// 1-bit tiles whose width is a whole number of bytes, a row of tiles at a time.
Status readBilevelTiles(TIFF *tiff, TiffSource &file, const Layout &layout, BilevelBuilder &rows) {
    const bool invert = layout.photometric == PHOTOMETRIC_MINISBLACK;
    // Exact because readTiff sends only tile widths divisible by 8 here; any other would need bits
    // shifted between bytes.
    const size_t tileRowBytes = layout.tileWidth / 8;
    std::vector<uint8_t> tile(static_cast<size_t>(TIFFTileSize64(tiff)));
    // The copy below reads tileRowBytes for each of up to tileLength rows, so a smaller buffer
    // would be read past its end.
    if (tile.size() < tileRowBytes * layout.tileLength)
        return Failure{file.reason("bad tile size")};
    const size_t rowBytes = (static_cast<size_t>(layout.width) + 7) / 8;
    for (uint32_t top = 0; top < layout.height; top += layout.tileLength) {
        const uint32_t bandRows = std::min(layout.tileLength, layout.height - top);
        // All rows of the band are started first, because each tile covers only part of every row
        // and goes back to them through rows.row.
        for (uint32_t r = 0; r < bandRows; ++r)
            rows.nextRow();
        for (uint32_t left = 0; left < layout.width; left += layout.tileWidth) {
            if (TIFFReadTile(tiff, tile.data(), left, top, 0, 0) < 0 || !file.error.empty() || !file.damage.empty())
                return Failure{
                    file.reason("cannot read the tile at " + std::to_string(left) + "," + std::to_string(top))};
            const size_t start = left / 8;
            // The last tile may stick out past the right edge. For a width of 20 and tiles 16
            // wide, rowBytes is 3; the tile at left 16 starts at byte 2 and gives min(2, 1) = 1
            // byte a row.
            const size_t bytes = std::min(tileRowBytes, rowBytes - start);
            for (uint32_t r = 0; r < bandRows; ++r) {
                uint8_t *out = rows.row(top + r) + start;
                const uint8_t *in = tile.data() + r * tileRowBytes;
                for (size_t i = 0; i < bytes; ++i)
                    out[i] = invert ? static_cast<uint8_t>(~in[i]) : in[i];
            }
        }
    }
    return {};
}

// 8- and 16-bit grey and RGB strips, a scanline at a time.
Status readGreyStrips(TIFF *tiff, TiffSource &file, const Layout &layout, BilevelBuilder &rows) {
    const unsigned channels = layout.samplesPerPixel;
    const unsigned sampleBytes = layout.bitsPerSample / 8;
    const uint64_t scanline = static_cast<uint64_t>(layout.width) * channels * sampleBytes;
    // line is allocated with the computed size and libtiff fills it by its own, so a difference
    // here would overrun the buffer or misplace the samples.
    if (static_cast<uint64_t>(TIFFScanlineSize64(tiff)) != scanline)
        return Failure{file.reason("bad row size")};
    const uint32_t maxval = sampleBytes == 2 ? 65535 : 255;
    const bool minIsWhite = layout.photometric == PHOTOMETRIC_MINISWHITE;
    std::vector<uint8_t> line(static_cast<size_t>(scanline));
    for (uint32_t y = 0; y < layout.height; ++y) {
        uint8_t *row = rows.nextRow();
        if (TIFFReadScanline(tiff, line.data(), y, 0) != 1 || !file.error.empty() || !file.damage.empty())
            return Failure{file.reason("cannot read row " + std::to_string(y), "row " + std::to_string(y))};
        const uint8_t *in = line.data();
        for (uint32_t x = 0; x < layout.width; ++x) {
            uint32_t sample[3] = {0, 0, 0};
            bool allZero = true, allMax = true;
            for (unsigned c = 0; c < channels; ++c) {
                uint32_t value = *in++;
                if (sampleBytes == 2) {
                    // Samples are in the machine's order once libtiff has read them.
                    uint16_t wide;
                    // in has already moved past the first byte, hence in - 1 and the extra step
                    // afterwards. memcpy is used because the buffer is addressed as bytes and
                    // should not be read through a uint16_t pointer.
                    std::memcpy(&wide, in - 1, 2);
                    ++in;
                    value = wide;
                }
                // After this 0 means black whatever the file's photometric, so the tests below
                // need one form only.
                if (minIsWhite)
                    value = maxval - value;
                sample[c] = value;
                // Black and white are judged at the full depth, before scaling. A 16-bit sample of
                // 1 scales to level 0 but is not counted as black, and 65534 scales to 255 but is
                // not counted as white.
                allZero = allZero && value == 0;
                allMax = allMax && value == maxval;
            }
            // Scales to 0..255 with rounding. 8-bit samples come out unchanged, and the largest
            // 16-bit product, 65535 * 255, still fits in 32 bits.
            auto level = [&](uint32_t value) { return static_cast<uint8_t>((value * 255u + maxval / 2) / maxval); };
            const uint8_t luma = channels == 1 ? level(sample[0]) : lumaOf(level(sample[0]), level(sample[1]), level(sample[2]));
            if (!rows.put(row, x, allZero ? Tone::black : allMax ? Tone::white : Tone::other, luma))
                return Failure{NOT_BILEVEL};
        }
    }
    return {};
}

// Anything else through libtiff's RGBA reader, in bands of whole strips or
// tiles where they fit, so that the page is never held as RGBA at once.
Status readRgbaBands(TIFF *tiff, TiffSource &file, const Layout &layout, BilevelBuilder &rows) {
    char message[1024] = "";
    // Asks first whether libtiff can convert this kind of page at all; if not, message says why.
    if (!TIFFRGBAImageOK(tiff, message))
        return Failure{std::string("TIFF: ") + message};
    TIFFRGBAImage reader;
    if (!TIFFRGBAImageBegin(&reader, tiff, 0, message))
        return Failure{std::string("TIFF: ") + message};
    // libtiff then turns the rows upright within each band it returns, but row_offset still counts
    // rows in stored order. The loop below has to put the bands themselves in the right place.
    reader.req_orientation = ORIENTATION_TOPLEFT;
    const bool flipped = flippedVertically(reader.orientation);
    const uint64_t rowBytes = 4 * static_cast<uint64_t>(layout.width);
    uint64_t band = layout.tiled ? layout.tileLength : std::max<uint32_t>(layout.rowsPerStrip, 1);
    // A strip too large for the limit is cut. At a width of 10000 a row takes 40000 bytes, so at
    // most 838 rows are read at once, even from a strip of 2000. The lower bound of 1 covers a row
    // that alone exceeds the limit. The width is not 0 here, as readTiff has returned for empty
    // pages by then.
    band = std::clamp<uint64_t>(std::min<uint64_t>(band, MAX_RGBA_BAND_BYTES / rowBytes), 1, layout.height);
    std::vector<uint32_t> raster;
    Status status;
    // reader is a C structure without a destructor, so TIFFRGBAImageEnd must run on every way out,
    // including an exception from an allocation.
    try {
        raster.resize(static_cast<size_t>(band * layout.width));
        // Bottom-up pages fill their rows from the end: all rows first.
        if (flipped)
            for (uint32_t y = 0; y < layout.height; ++y)
                rows.nextRow();
        for (uint32_t first = 0; status && first < layout.height; first += static_cast<uint32_t>(band)) {
            const uint32_t count = std::min<uint32_t>(static_cast<uint32_t>(band), layout.height - first);
            reader.row_offset = static_cast<int>(first);
            reader.col_offset = 0;
            if (!TIFFRGBAImageGet(&reader, raster.data(), layout.width, count) || !file.error.empty() ||
                !file.damage.empty()) {
                status = Failure{file.reason("cannot read rows from " + std::to_string(first),
                                             "rows from " + std::to_string(first))};
                break;
            }
            for (uint32_t i = 0; status && i < count; ++i) {
                // For a flipped page of 10 rows in bands of 4, the bands starting at 0, 4 and 8
                // fill rows 6 to 9, 2 to 5 and 0 to 1. Within a band the order is already upright,
                // so i counts upwards in both cases.
                const uint32_t y = flipped ? layout.height - first - count + i : first + i;
                uint8_t *row = flipped ? rows.row(y) : rows.nextRow();
                const uint32_t *in = raster.data() + static_cast<size_t>(i) * layout.width;
                for (uint32_t x = 0; x < layout.width; ++x) {
                    const Shade shade = shadeOfRgba(static_cast<uint8_t>(TIFFGetR(in[x])), static_cast<uint8_t>(TIFFGetG(in[x])),
                                                    static_cast<uint8_t>(TIFFGetB(in[x])), static_cast<uint8_t>(TIFFGetA(in[x])));
                    if (!rows.put(row, x, shade.tone, shade.luma)) {
                        status = Failure{NOT_BILEVEL};
                        // Leaves only the loop over x; the two outer loops end because they test
                        // status.
                        break;
                    }
                }
            }
        }
    } catch (...) {
        TIFFRGBAImageEnd(&reader);
        throw;
    }
    TIFFRGBAImageEnd(&reader);
    return status;
}

} // namespace

// Opening has already read the first directory, so a file that opens counts as one page at least.
// pages is left untouched when it does not open.
Status countTiffPages(ImageInput &input, uint32_t &pages) {
    TiffSource file;
    TiffHandle tiff;
    if (Status status = openInput(input, file, tiff); !status)
        return status;
    // libtiff stops at a directory it cannot read and at a loop of them.
    pages = std::max<uint32_t>(TIFFNumberOfDirectories(tiff.get()), 1);
    return {};
}

Status readTiff(ImageInput &input, std::optional<int> threshold, uint64_t maxPixels, BilevelImage &image,
                uint32_t page) {
    TiffSource file;
    TiffHandle tiff;
    if (Status status = openInput(input, file, tiff); !status)
        return status;
    // page counts from 0, and opening has already selected page 0. The message counts from 1, in
    // 64 bits so that the addition cannot wrap.
    if (page > 0 && !TIFFSetDirectory(tiff.get(), static_cast<tdir_t>(page)))
        return Failure{file.reason("there is no page " + std::to_string(uint64_t{page} + 1))};
    Layout layout;
    TIFF *t = tiff.get();
    if (TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &layout.width) != 1 ||
        TIFFGetField(t, TIFFTAG_IMAGELENGTH, &layout.height) != 1)
        return Failure{file.reason("the page has no size")};
    // Comes before any buffer is sized from these numbers, which are whatever the file claims.
    if (Status status = checkImageLimits(layout.width, layout.height, maxPixels); !status)
        return status;
    TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &layout.bitsPerSample);
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &layout.samplesPerPixel);
    // Asked without a default, so that a missing tag is noticed; photometric then keeps MinIsWhite
    // from Layout.
    layout.hasPhotometric = TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &layout.photometric) == 1;
    TIFFGetFieldDefaulted(t, TIFFTAG_ORIENTATION, &layout.orientation);
    TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &layout.planar);
    TIFFGetFieldDefaulted(t, TIFFTAG_COMPRESSION, &layout.compression);
    uint16_t *extraTypes = nullptr;
    // The tag gives its count together with a pointer to the types, so both arguments are needed
    // although only the count is used.
    TIFFGetFieldDefaulted(t, TIFFTAG_EXTRASAMPLES, &layout.extraSamples, &extraTypes);
    layout.tiled = TIFFIsTiled(t) != 0;
    if (layout.tiled) {
        TIFFGetField(t, TIFFTAG_TILEWIDTH, &layout.tileWidth);
        TIFFGetField(t, TIFFTAG_TILELENGTH, &layout.tileLength);
        if (layout.tileWidth == 0 || layout.tileLength == 0)
            return Failure{"TIFF: tiles without a size"};
    } else {
        TIFFGetFieldDefaulted(t, TIFFTAG_ROWSPERSTRIP, &layout.rowsPerStrip);
        // Without the tag libtiff reports a huge number meaning a single strip, which is cut to
        // the height here. The upper bound is at least 1 because clamp needs its bounds in order
        // even for a height of 0.
        layout.rowsPerStrip = std::clamp<uint32_t>(layout.rowsPerStrip, 1, std::max<uint32_t>(layout.height, 1));
    }
    // An empty page is returned before checkStriles, which would refuse it for having no strips,
    // and before the RGBA reader, which divides by the row size.
    if (layout.width == 0 || layout.height == 0) {
        image = BilevelImage::blank(layout.width, layout.height);
        return {};
    }
    if (Status status = checkStriles(t, file, layout); !status)
        return status;
    const bool greyPhotometric = !layout.hasPhotometric || layout.photometric == PHOTOMETRIC_MINISWHITE ||
                                 layout.photometric == PHOTOMETRIC_MINISBLACK;
    const bool upright = layout.orientation == ORIENTATION_TOPLEFT;
    // Bottom-up rows can be read in stored order and reversed at the end. Orientations that mirror
    // or turn the page are left to the RGBA reader.
    const bool uprightOrBottomUp = upright || layout.orientation == ORIENTATION_BOTLEFT;
    const bool oneBit = layout.bitsPerSample == 1 && layout.samplesPerPixel == 1 && greyPhotometric;
    // The direct path takes one grey sample with a stated photometric or three interleaved RGB
    // samples, without extra samples. Palette, alpha, CMYK and separate planes need libtiff's
    // conversion.
    const bool greyOrRgb = (layout.bitsPerSample == 8 || layout.bitsPerSample == 16) && layout.extraSamples == 0 &&
                           ((layout.samplesPerPixel == 1 && layout.hasPhotometric && greyPhotometric) ||
                            (layout.samplesPerPixel == 3 && layout.photometric == PHOTOMETRIC_RGB &&
                             layout.planar == PLANARCONFIG_CONTIG));
    // Limits a tile to 256 MiB at one bit per pixel and one row of it to 32 MiB as RGBA, which is
    // 8388608 pixels across. The products are formed in 64 bits so that large sides cannot wrap.
    if (layout.tiled && (uint64_t{layout.tileWidth} * layout.tileLength / 8 > MAX_SINGLE_ALLOCATION ||
                         uint64_t{layout.tileWidth} * 4 > MAX_RGBA_BAND_BYTES)) {
        return Failure{"TIFF: tiles of " + std::to_string(layout.tileWidth) + "x" + std::to_string(layout.tileLength) +
                       " are too large"};
    }
    BilevelBuilder rows(layout.width, layout.height, threshold);
    // From here on a decoder's warning counts as damage. Errors left from reading the directory
    // are dropped, since the readers would otherwise take them for a failure of their first row.
    file.decoding = true;
    file.clearMessages();
    Status status;
    if (oneBit && !layout.tiled && uprightOrBottomUp) {
        status = readBilevelStrips(t, file, layout, rows);
    } else if (oneBit && layout.tiled && upright && layout.tileWidth % 8 == 0) {
        status = readBilevelTiles(t, file, layout, rows);
    } else if (greyOrRgb && !layout.tiled && uprightOrBottomUp) {
        status = readGreyStrips(t, file, layout, rows);
    } else {
        // This reader has already placed the rows upright, so it returns from here and must not
        // reach flipRows below.
        status = readRgbaBands(t, file, layout, rows);
        if (status)
            image = rows.finish();
        return status;
    }
    if (!status)
        return status;
    // image is assigned only once the reader has succeeded, so a failed read leaves the caller's
    // image as it was.
    image = rows.finish();
    if (layout.orientation == ORIENTATION_BOTLEFT && !layout.tiled)
        flipRows(image);
    return {};
}

} // namespace zorb::tool
