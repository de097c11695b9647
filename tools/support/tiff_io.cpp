#include "tiff_io.h"

#include <tiffio.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

namespace zorb::tool {

namespace {

// A TIFF kept in memory: libtiff reads and writes it through these procs,
// so that a decode writes its output all at once and never a half file.
struct MemoryFile {
    std::vector<uint8_t> *bytes;
    uint64_t pos = 0;
    bool writable = false;
    std::string error; // libtiff's first error about this file
};

MemoryFile &fileOf(thandle_t handle) { return *static_cast<MemoryFile *>(handle); }

tmsize_t readProc(thandle_t handle, void *buffer, tmsize_t size) {
    MemoryFile &file = fileOf(handle);
    if (size < 0 || file.pos >= file.bytes->size())
        return 0;
    const uint64_t count = std::min<uint64_t>(static_cast<uint64_t>(size), file.bytes->size() - file.pos);
    std::memcpy(buffer, file.bytes->data() + file.pos, count);
    file.pos += count;
    return static_cast<tmsize_t>(count);
}

tmsize_t writeProc(thandle_t handle, void *buffer, tmsize_t size) {
    MemoryFile &file = fileOf(handle);
    if (!file.writable || size < 0)
        return -1;
    const uint64_t end = file.pos + static_cast<uint64_t>(size);
    if (end > file.bytes->size())
        file.bytes->resize(end);
    std::memcpy(file.bytes->data() + file.pos, buffer, static_cast<size_t>(size));
    file.pos = end;
    return size;
}

toff_t seekProc(thandle_t handle, toff_t offset, int whence) {
    MemoryFile &file = fileOf(handle);
    uint64_t base = whence == SEEK_CUR ? file.pos : whence == SEEK_END ? file.bytes->size() : 0;
    const int64_t target = static_cast<int64_t>(base) + static_cast<int64_t>(offset);
    if (target < 0)
        return static_cast<toff_t>(-1);
    file.pos = static_cast<uint64_t>(target);
    return file.pos;
}

int closeProc(thandle_t) { return 0; }

toff_t sizeProc(thandle_t handle) { return fileOf(handle).bytes->size(); }

int mapProc(thandle_t handle, void **base, toff_t *size) {
    MemoryFile &file = fileOf(handle);
    if (file.writable)
        return 0;
    *base = file.bytes->data();
    *size = file.bytes->size();
    return 1;
}

void unmapProc(thandle_t, void *, toff_t) {}

// Errors go to the file's own record (one per open file, so threads never
// share it); warnings are dropped, as the result says what matters.
int onError(TIFF *, void *userData, const char *, const char *format, va_list args) {
    auto *file = static_cast<MemoryFile *>(userData);
    if (file->error.empty()) {
        char text[256];
        std::vsnprintf(text, sizeof text, format, args);
        file->error = text;
    }
    return 1;
}

int onWarning(TIFF *, void *, const char *, const char *, va_list) { return 1; }

struct TiffCloser {
    void operator()(TIFF *tiff) const { TIFFClose(tiff); }
};
using TiffHandle = std::unique_ptr<TIFF, TiffCloser>;

TiffHandle openMemory(MemoryFile &file, const char *mode) {
    TIFFOpenOptions *options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, onError, &file);
    TIFFOpenOptionsSetWarningHandlerExtR(options, onWarning, &file);
    TIFF *tiff = TIFFClientOpenExt("memory", mode, &file, readProc, writeProc, seekProc, closeProc, sizeProc,
                                   mapProc, unmapProc, options);
    TIFFOpenOptionsFree(options);
    return TiffHandle(tiff);
}

std::string reason(const MemoryFile &file, const char *fallback) {
    return "TIFF: " + (file.error.empty() ? std::string(fallback) : file.error);
}

} // namespace

bool isTiff(const std::vector<uint8_t> &bytes) {
    return bytes.size() >= 4 && ((bytes[0] == 'I' && bytes[1] == 'I' && (bytes[2] == 42 || bytes[2] == 43) && bytes[3] == 0) ||
                                 (bytes[0] == 'M' && bytes[1] == 'M' && bytes[2] == 0 && (bytes[3] == 42 || bytes[3] == 43)));
}

bool writeTiff(const BilevelImage &image, std::vector<uint8_t> &out, std::string &error,
               std::optional<Resolution> resolution) {
    if (image.width == 0 || image.height == 0) {
        error = "a TIFF cannot hold an image without pixels (" + std::to_string(image.width) + "x" +
                std::to_string(image.height) + ")";
        return false;
    }
    out.clear();
    MemoryFile file{&out, 0, true, {}};
    file.writable = true;
    {
        TiffHandle tiff = openMemory(file, "w");
        if (!tiff) {
            error = reason(file, "cannot start the file");
            return false;
        }
        TIFFSetField(tiff.get(), TIFFTAG_IMAGEWIDTH, image.width);
        TIFFSetField(tiff.get(), TIFFTAG_IMAGELENGTH, image.height);
        TIFFSetField(tiff.get(), TIFFTAG_BITSPERSAMPLE, 1);
        TIFFSetField(tiff.get(), TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(tiff.get(), TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
        // MinIsWhite: a 1-bit is black, as in our rows.
        TIFFSetField(tiff.get(), TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
        TIFFSetField(tiff.get(), TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
        TIFFSetField(tiff.get(), TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tiff.get(), TIFFTAG_ROWSPERSTRIP, image.height);
        TIFFSetField(tiff.get(), TIFFTAG_SOFTWARE, "zorb");
        if (resolution) {
            TIFFSetField(tiff.get(), TIFFTAG_XRESOLUTION, static_cast<float>(resolution->x));
            TIFFSetField(tiff.get(), TIFFTAG_YRESOLUTION, static_cast<float>(resolution->y));
            TIFFSetField(tiff.get(), TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
        }
        std::vector<uint8_t> row(image.rowBytes());
        for (uint32_t y = 0; y < image.height; ++y) {
            std::memcpy(row.data(), image.row(y), row.size());
            if (TIFFWriteScanline(tiff.get(), row.data(), y, 0) != 1) {
                error = reason(file, "cannot write a row");
                return false;
            }
        }
        if (!TIFFWriteDirectory(tiff.get())) {
            error = reason(file, "cannot write the directory");
            return false;
        }
    }
    if (!file.error.empty()) {
        error = reason(file, "");
        return false;
    }
    return true;
}

bool readTiff(const std::vector<uint8_t> &bytes, TiffPicture &picture, std::string &error, uint32_t page) {
    std::vector<uint8_t> &input = const_cast<std::vector<uint8_t> &>(bytes); // read-only: never written
    MemoryFile file{&input, 0, false, {}};
    // Opened as mapped: libtiff reads straight from the bytes (its unmapped
    // path misreads small uncompressed tiles).
    TiffHandle tiff = openMemory(file, "r");
    if (!tiff) {
        error = reason(file, "cannot read the file");
        return false;
    }
    if (page > 0 && !TIFFSetDirectory(tiff.get(), static_cast<tdir_t>(page))) {
        error = reason(file, ("there is no page " + std::to_string(page + 1)).c_str());
        return false;
    }
    uint32_t width = 0, height = 0;
    uint16_t bitsPerSample = 1, samplesPerPixel = 1, photometric = PHOTOMETRIC_MINISWHITE;
    uint16_t orientation = ORIENTATION_TOPLEFT;
    TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_BITSPERSAMPLE, &bitsPerSample);
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_SAMPLESPERPIXEL, &samplesPerPixel);
    const bool hasPhotometric = TIFFGetField(tiff.get(), TIFFTAG_PHOTOMETRIC, &photometric) == 1;
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_ORIENTATION, &orientation);
    if (std::string tooLarge = checkImageSize(width, height); !tooLarge.empty()) {
        error = tooLarge;
        return false;
    }
    // Rows straight from the strips for the common case; tiles, other
    // orientations and every other kind of pixel go through libtiff's RGBA
    // reader, which puts them upright.
    const bool bilevel = bitsPerSample == 1 && samplesPerPixel == 1 && !TIFFIsTiled(tiff.get()) &&
                         orientation == ORIENTATION_TOPLEFT &&
                         (!hasPhotometric || photometric == PHOTOMETRIC_MINISWHITE ||
                          photometric == PHOTOMETRIC_MINISBLACK);
    if (bilevel) {
        picture.bilevel = true;
        picture.image = BilevelImage::blank(width, height);
        const bool invert = photometric == PHOTOMETRIC_MINISBLACK;
        const tmsize_t scanline = TIFFScanlineSize(tiff.get());
        if (scanline <= 0 || static_cast<size_t>(scanline) < picture.image.rowBytes()) {
            error = reason(file, "bad row size");
            return false;
        }
        std::vector<uint8_t> row(static_cast<size_t>(scanline));
        for (uint32_t y = 0; y < height; ++y) {
            if (TIFFReadScanline(tiff.get(), row.data(), y, 0) != 1) {
                error = reason(file, ("cannot read row " + std::to_string(y)).c_str());
                return false;
            }
            uint8_t *out = picture.image.row(y);
            for (size_t i = 0; i < picture.image.rowBytes(); ++i)
                out[i] = invert ? static_cast<uint8_t>(~row[i]) : row[i];
        }
        picture.image.clearPadding();
        return true;
    }
    char message[1024] = "";
    if (!TIFFRGBAImageOK(tiff.get(), message)) {
        error = std::string("TIFF: ") + message;
        return false;
    }
    std::vector<uint32_t> raster(static_cast<size_t>(width) * height);
    if (!raster.empty() &&
        !TIFFReadRGBAImageOriented(tiff.get(), width, height, raster.data(), ORIENTATION_TOPLEFT, 0)) {
        error = reason(file, "cannot read the image");
        return false;
    }
    // Each raster value holds R, G, B, A from its low byte up.
    std::vector<uint8_t> rgba(raster.size() * 4);
    for (size_t i = 0; i < raster.size(); ++i) {
        rgba[4 * i] = static_cast<uint8_t>(TIFFGetR(raster[i]));
        rgba[4 * i + 1] = static_cast<uint8_t>(TIFFGetG(raster[i]));
        rgba[4 * i + 2] = static_cast<uint8_t>(TIFFGetB(raster[i]));
        rgba[4 * i + 3] = static_cast<uint8_t>(TIFFGetA(raster[i]));
    }
    picture.bilevel = false;
    picture.grey = greyFromRgba(width, height, rgba.data());
    return true;
}

} // namespace zorb::tool
