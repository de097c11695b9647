#include "image_pages.h"

#include <cctype>

#include "grey_image.h"
#include "netpbm_scanner.h"
#include "pam.h"
#include "tiff_io.h"
#include "tiff_memory.h"

namespace zorb::tool {

namespace {

bool isNetpbmMagic(const std::vector<uint8_t> &bytes, size_t pos) {
    return pos + 2 <= bytes.size() && bytes[pos] == 'P' && bytes[pos + 1] >= '1' && bytes[pos + 1] <= '7';
}

// The length of the PBM, PGM or PPM image at pos, or 0 when it is not whole.
size_t netpbmImageLength(const std::vector<uint8_t> &bytes, size_t pos) {
    const char kind = static_cast<char>(bytes[pos + 1]);
    if (kind == '7')
        return pamImageLength(bytes.data() + pos, bytes.size() - pos);
    NetpbmScanner scan{bytes, pos + 2};
    uint64_t width = 0, height = 0, maxval = 1;
    if (!scan.number(width, UINT32_MAX) || !scan.number(height, UINT32_MAX))
        return 0;
    const bool bitmap = kind == '1' || kind == '4';
    if (!bitmap && (!scan.number(maxval, 65535) || maxval == 0))
        return 0;
    const uint64_t channels = kind == '3' || kind == '6' ? 3 : 1;
    const uint64_t remaining = bytes.size() - scan.pos;
    if (kind == '4' || kind == '5' || kind == '6') {
        if (scan.pos >= bytes.size() || !std::isspace(bytes[scan.pos]))
            return 0;
        const uint64_t raster = kind == '4' ? (width + 7) / 8 * height
                                            : width * height * channels * (maxval > 255 ? 2 : 1);
        if (remaining < 1 || raster > remaining - 1)
            return 0;
        return scan.pos + 1 + static_cast<size_t>(raster) - pos;
    }
    // Plain images: count their samples (a plain PBM's digits need no space
    // between them).
    const uint64_t samples = width * height * channels;
    if (samples > remaining)
        return 0;
    for (uint64_t i = 0; i < samples; ++i) {
        uint64_t value = 0;
        if (kind == '1') {
            scan.skipSpace();
            if (scan.pos >= bytes.size() || (bytes[scan.pos] != '0' && bytes[scan.pos] != '1'))
                return 0;
            ++scan.pos;
        } else if (!scan.number(value, maxval)) {
            return 0;
        }
    }
    return scan.pos - pos;
}

uint32_t tiffDirectoryCount(const std::vector<uint8_t> &bytes) {
    std::vector<uint8_t> &input = const_cast<std::vector<uint8_t> &>(bytes); // read-only: never written
    TiffMemoryFile file{&input, 0, false, {}};
    TiffHandle tiff = openTiffMemory(file, "r");
    if (!tiff)
        return 1; // the reader reports what is wrong
    const tdir_t count = TIFFNumberOfDirectories(tiff.get());
    return count == 0 ? 1 : count;
}

} // namespace

std::vector<NetpbmImage> netpbmImages(const std::vector<uint8_t> &bytes) {
    std::vector<NetpbmImage> images;
    size_t pos = 0;
    while (isNetpbmMagic(bytes, pos)) {
        const size_t length = netpbmImageLength(bytes, pos);
        if (length == 0)
            break;
        images.push_back({pos, length});
        pos += length;
        // Some writers put white space between images.
        while (pos < bytes.size() && std::isspace(bytes[pos]))
            ++pos;
    }
    return images;
}

uint32_t countPages(const std::vector<uint8_t> &bytes) {
    if (isTiff(bytes))
        return tiffDirectoryCount(bytes);
    if (isNetpbmMagic(bytes, 0)) {
        const size_t images = netpbmImages(bytes).size();
        return images > 1 ? static_cast<uint32_t>(images) : 1;
    }
    return 1;
}

bool parseImagePage(const std::vector<uint8_t> &bytes, uint32_t index, const ReadOptions &options,
                    BilevelImage &image, std::string &error) {
    if (index == 0)
        return parseImage(bytes, options, image, error);
    if (isTiff(bytes)) {
        TiffPicture picture;
        if (!readTiff(bytes, picture, error, index))
            return false;
        if (picture.bilevel) {
            image = std::move(picture.image);
            return true;
        }
        return greyToBilevel(picture.grey, options.threshold, image, error);
    }
    const std::vector<NetpbmImage> images = netpbmImages(bytes);
    if (index >= images.size()) {
        error = "there is no page " + std::to_string(index + 1);
        return false;
    }
    const auto start = bytes.begin() + static_cast<std::ptrdiff_t>(images[index].start);
    const std::vector<uint8_t> page(start, start + static_cast<std::ptrdiff_t>(images[index].length));
    return parseImage(page, options, image, error);
}

} // namespace zorb::tool
