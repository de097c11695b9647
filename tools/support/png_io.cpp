#include "png_io.h"

#include <png.h>

#include <cstring>

namespace zorb::tool {

bool isPng(const std::vector<uint8_t> &bytes) {
    return bytes.size() >= 8 && png_sig_cmp(bytes.data(), 0, 8) == 0;
}

bool readPng(const std::vector<uint8_t> &bytes, GreyImage &grey, std::string &error) {
    // The simplified API keeps its errors in the image record: no jumps.
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
        error = std::string("PNG: ") + image.message;
        return false;
    }
    if (std::string reason = checkImageSize(image.width, image.height); !reason.empty()) {
        png_image_free(&image);
        error = reason;
        return false;
    }
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> rgba(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) {
        error = std::string("PNG: ") + image.message;
        png_image_free(&image);
        return false;
    }
    grey = greyFromRgba(image.width, image.height, rgba.data());
    return true;
}

} // namespace zorb::tool
