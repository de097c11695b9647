#include "image_io.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "file_io.h"
#include "grey_image.h"
#include "pam.h"
#include "pbm.h"
#include "pgm.h"
#include "png_io.h"
#include "tiff_io.h"

namespace zorb::tool {

std::optional<ImageFormat> formatNamed(const std::string &name) {
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    if (lower == "png")
        return ImageFormat::png;
    if (lower == "pbm")
        return ImageFormat::pbm;
    if (lower == "tiff" || lower == "tif")
        return ImageFormat::tiff;
    return std::nullopt;
}

std::optional<ImageFormat> formatOfPath(const std::string &path) {
    const std::string extension = std::filesystem::path(path).extension().string();
    if (extension.size() < 2)
        return std::nullopt;
    return formatNamed(extension.substr(1));
}

const char *extensionOf(ImageFormat format) {
    switch (format) {
    case ImageFormat::png: return ".png";
    case ImageFormat::pbm: return ".pbm";
    case ImageFormat::tiff: return ".tif";
    }
    return "";
}

bool formatImage(const BilevelImage &image, ImageFormat format, std::vector<uint8_t> &out,
                 std::string &error, std::optional<Resolution> resolution) {
    switch (format) {
    case ImageFormat::png: return writePng(image, out, error, resolution);
    case ImageFormat::tiff: return writeTiff(image, out, error, resolution);
    case ImageFormat::pbm: out = formatPbm(image); return true;
    }
    return false;
}

bool parseImage(const std::vector<uint8_t> &bytes, const ReadOptions &options, BilevelImage &image,
                std::string &error) {
    GreyImage grey;
    if (isPng(bytes)) {
        if (!readPng(bytes, grey, error))
            return false;
    } else if (isTiff(bytes)) {
        TiffPicture picture;
        if (!readTiff(bytes, picture, error))
            return false;
        if (picture.bilevel) {
            image = std::move(picture.image);
            return true;
        }
        grey = std::move(picture.grey);
    } else if (isPam(bytes)) {
        PamPicture picture;
        if (!readPam(bytes, picture, error))
            return false;
        if (picture.bilevel) {
            image = std::move(picture.image);
            return true;
        }
        grey = std::move(picture.grey);
    } else if (bytes.size() >= 2 && bytes[0] == 'P' && (bytes[1] == '1' || bytes[1] == '4')) {
        if (!parsePbm(bytes, image, error))
            return false;
        if (std::string tooLarge = checkImageSize(image.width, image.height); !tooLarge.empty()) {
            error = tooLarge;
            return false;
        }
        return true;
    } else if (bytes.size() >= 2 && bytes[0] == 'P' && std::string("2356").find(static_cast<char>(bytes[1])) != std::string::npos) {
        if (!parseGreyNetpbm(bytes, grey, error))
            return false;
    } else {
        error = "not an image zorb reads (PNG, PBM, PGM, PPM, PAM or TIFF)";
        return false;
    }
    return greyToBilevel(grey, options.threshold, image, error);
}

bool readImageFile(const std::string &path, const ReadOptions &options, BilevelImage &image,
                   std::string &error) {
    std::vector<uint8_t> bytes;
    return readWholeFile(path, bytes, error) && parseImage(bytes, options, image, error);
}

} // namespace zorb::tool
