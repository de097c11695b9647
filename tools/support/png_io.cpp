#include "png_io.h"

#include <png.h>

#include <csetjmp>
#include <cstring>

namespace zorb::tool {

namespace {

// libpng reports errors by calling back and expects the callback not to
// return; it jumps back to writePng. Nothing with a destructor lives in
// the frames it jumps over.
struct WriteContext {
    std::vector<uint8_t> *out;
    char message[200];
    std::jmp_buf jump;
};

void onWriteError(png_structp png, png_const_charp message) {
    auto *context = static_cast<WriteContext *>(png_get_error_ptr(png));
    std::snprintf(context->message, sizeof context->message, "%s", message);
    std::longjmp(context->jump, 1);
}

void onWarning(png_structp, png_const_charp) {}

void appendBytes(png_structp png, png_bytep data, png_size_t length) {
    auto *context = static_cast<WriteContext *>(png_get_io_ptr(png));
    context->out->insert(context->out->end(), data, data + length);
}

void flushNothing(png_structp) {}

} // namespace

bool isPng(const std::vector<uint8_t> &bytes) {
    return bytes.size() >= 8 && png_sig_cmp(bytes.data(), 0, 8) == 0;
}

bool writePng(const BilevelImage &image, std::vector<uint8_t> &out, std::string &error,
              std::optional<Resolution> resolution) {
    if (image.width == 0 || image.height == 0) {
        error = "a PNG cannot hold an image without pixels (" + std::to_string(image.width) + "x" +
                std::to_string(image.height) + ")";
        return false;
    }
    // 1-bit greyscale shows 0-bits black, so the rows go out inverted.
    std::vector<uint8_t> inverted(image.bits.size());
    for (size_t i = 0; i < inverted.size(); ++i)
        inverted[i] = static_cast<uint8_t>(~image.bits[i]);
    out.clear();
    WriteContext context{&out, {}, {}};
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &context, onWriteError, onWarning);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        error = "out of memory";
        return false;
    }
    if (setjmp(context.jump) != 0) {
        png_destroy_write_struct(&png, &info);
        error = std::string("PNG: ") + context.message;
        return false;
    }
    png_set_write_fn(png, &context, appendBytes, flushNothing);
    png_set_IHDR(png, info, image.width, image.height, 1, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (resolution)
        png_set_pHYs(png, info, pixelsPerMetre(resolution->x), pixelsPerMetre(resolution->y), PNG_RESOLUTION_METER);
    png_write_info(png, info);
    for (uint32_t y = 0; y < image.height; ++y)
        png_write_row(png, inverted.data() + y * image.rowBytes());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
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
