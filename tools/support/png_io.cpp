#include "png_io.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "grey_image.h"

namespace zorb::tool {

namespace {

void onWarning(png_structp, png_const_charp) {}

} // namespace

bool isPng(const std::vector<uint8_t> &bytes) {
    return bytes.size() >= 8 && png_sig_cmp(bytes.data(), 0, 8) == 0;
}

namespace {

// libpng jumps back to readPng on an error; everything with a destructor
// lives in PngRows, made before the jump is set, and in readPng's caller.
struct ReadContext {
    ImageInput *input;
    char message[200];
    std::jmp_buf jump;
};

void onReadError(png_structp png, png_const_charp message) {
    auto *context = static_cast<ReadContext *>(png_get_error_ptr(png));
    std::snprintf(context->message, sizeof context->message, "%s", message);
    std::longjmp(context->jump, 1);
}

void readBytes(png_structp png, png_bytep data, png_size_t length) {
    auto *context = static_cast<ReadContext *>(png_get_io_ptr(png));
    if (context->input->read(data, length) != length)
        png_error(png, context->input->failed() ? context->input->readError().c_str() : "the file is truncated");
}

struct PngRows {
    std::optional<BilevelBuilder> builder;
    std::vector<uint8_t> pixels; // one row of the current pass, RGBA
    std::string refusal;         // why the pixels were refused, if they were
};

// Reads the rows after the header; nothing here may own memory, as libpng
// may jump out of any call. Interlaced images come pass by pass, each
// pass's pixels set where they belong, so no pass needs a picture of its own.
void readRows(png_structp png, png_infop info, std::optional<int> threshold, PngRows &rows) {
    const uint32_t width = png_get_image_width(png, info);
    const uint32_t height = png_get_image_height(png, info);
    const int colourType = png_get_color_type(png, info);
    const int bitDepth = png_get_bit_depth(png, info);
    const bool interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
    const bool hasTransparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    rows.builder.emplace(width, height, threshold);
    BilevelBuilder &builder = *rows.builder;
    if (colourType == PNG_COLOR_TYPE_GRAY && bitDepth == 1 && !hasTransparency && !interlaced) {
        // 0 is black in a PNG, 1 in our rows.
        png_read_update_info(png, info);
        const size_t rowBytes = (static_cast<size_t>(width) + 7) / 8;
        for (uint32_t y = 0; y < height; ++y) {
            uint8_t *row = builder.nextRow();
            png_read_row(png, row, nullptr);
            for (size_t i = 0; i < rowBytes; ++i)
                row[i] = static_cast<uint8_t>(~row[i]);
        }
        return;
    }
    if (colourType == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(png);
    if (colourType == PNG_COLOR_TYPE_GRAY && bitDepth < 8)
        png_set_expand_gray_1_2_4_to_8(png);
    if (hasTransparency)
        png_set_tRNS_to_alpha(png);
    if (bitDepth == 16)
        png_set_scale_16(png);
    if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(png);
    if ((colourType & PNG_COLOR_MASK_ALPHA) == 0 && !hasTransparency)
        png_set_filler(png, 0xff, PNG_FILLER_AFTER);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != 4 * static_cast<size_t>(width))
        png_error(png, "unexpected row layout");
    rows.pixels.resize(4 * static_cast<size_t>(width));
    for (int pass = 0; pass < (interlaced ? 7 : 1); ++pass) {
        const uint32_t passRows = interlaced ? PNG_PASS_ROWS(height, pass) : height;
        const uint32_t passColumns = interlaced ? PNG_PASS_COLS(width, pass) : width;
        if (passRows == 0 || passColumns == 0)
            continue; // libpng skips empty passes
        for (uint32_t r = 0; r < passRows; ++r) {
            png_read_row(png, rows.pixels.data(), nullptr);
            const uint32_t y = interlaced ? PNG_ROW_FROM_PASS_ROW(r, pass) : r;
            while (builder.rowsDone() <= y)
                builder.nextRow();
            uint8_t *row = builder.row(y);
            if (!interlaced) {
                if (!builder.putRgbaRow(row, rows.pixels.data(), width)) {
                    rows.refusal = NOT_BILEVEL;
                    return;
                }
                continue;
            }
            for (uint32_t c = 0; c < passColumns; ++c) {
                const uint8_t *p = rows.pixels.data() + 4 * static_cast<size_t>(c);
                const Shade shade = shadeOfRgba(p[0], p[1], p[2], p[3]);
                if (!builder.put(row, PNG_COL_FROM_PASS_COL(c, pass), shade.tone, shade.luma)) {
                    rows.refusal = NOT_BILEVEL;
                    return;
                }
            }
        }
    }
}

} // namespace

Status readPng(ImageInput &input, std::optional<int> threshold, uint64_t maxPixels, BilevelImage &image) {
    // The first chunk is the header: its size is checked before libpng
    // reads anything else (a file may end before libpng would tell it).
    uint8_t start[24];
    if (input.peekBytes(start, sizeof start) == sizeof start && std::memcmp(start + 12, "IHDR", 4) == 0) {
        auto be32 = [](const uint8_t *p) { return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]; };
        if (Status status = checkImageLimits(be32(start + 16), be32(start + 20), maxPixels); !status)
            return status;
    }
    ReadContext context{&input, {}, {}};
    PngRows rows;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &context, onReadError, onWarning);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return Failure{"out of memory"};
    }
    if (setjmp(context.jump) != 0) {
        png_destroy_read_struct(&png, &info, nullptr);
        return Failure{std::string("PNG: ") + context.message};
    }
    png_set_read_fn(png, &context, readBytes);
    // No chunk may make libpng hold more than this (text, profiles).
    png_set_chunk_malloc_max(png, 16u << 20);
    // The image needs only IHDR, PLTE, tRNS and IDAT: every other chunk is
    // skipped unread. The limit above only warns about a chunk that declares
    // more, and libpng would allocate a text chunk's declared length
    // before reading it.
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
    png_read_info(png, info);
    if (Status status = checkImageLimits(png_get_image_width(png, info), png_get_image_height(png, info), maxPixels);
        !status) {
        png_destroy_read_struct(&png, &info, nullptr);
        return status;
    }
    try {
        readRows(png, info, threshold, rows);
    } catch (...) {
        png_destroy_read_struct(&png, &info, nullptr);
        throw;
    }
    png_destroy_read_struct(&png, &info, nullptr);
    if (!rows.refusal.empty())
        return Failure{rows.refusal};
    image = rows.builder->finish();
    return {};
}

} // namespace zorb::tool
