/*
 * Encodes one bilevel image as a PNG, row by row, into a ByteOutput. beginImage creates libpng's
 * structures and writes the header, writeRow passes each row on and counts rowsLeft down, and
 * finish writes the end once that count is zero. The three share one State and each sets its jump
 * buffer anew before it writes through libpng, since an error of libpng or of the output lands
 * there and becomes a Failure with the stored message.
 */
#include "png_writer.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <exception>

namespace zorb::tool {

// libpng reports errors by calling back and expects the callback not to
// return: it jumps to the setjmp of the method that called libpng. Nothing
// with a destructor lives in the frames it jumps over.
struct PngWriter::State {
    ByteOutput *out = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::jmp_buf jump;
    char message[256] = "";
    bool begun = false;
    uint32_t rowsLeft = 0;
    std::optional<Resolution> resolution;
};

namespace {

void onError(png_structp png, png_const_charp message) {
    auto *state = static_cast<PngWriter::State *>(png_get_error_ptr(png));
    // A message already present is the output's own reason, and writeBytes passes this same buffer
    // to png_error: formatting it again would copy the buffer onto itself.
    if (state->message[0] == '\0')
        std::snprintf(state->message, sizeof state->message, "PNG: %s", message);
    std::longjmp(state->jump, 1);
}

void onWarning(png_structp, png_const_charp) {}

void writeBytes(png_structp png, png_bytep data, png_size_t length) {
    auto *state = static_cast<PngWriter::State *>(png_get_io_ptr(png));
    bool written = false;
    // Nothing may unwind through libpng: a failure becomes its error.
    try {
        const Status status = state->out->write(data, length);
        written = status.ok();
        if (!written)
            std::snprintf(state->message, sizeof state->message, "%s", status.reason().c_str());
    } catch (const std::exception &) {
        std::snprintf(state->message, sizeof state->message, "out of memory");
    }
    // png_error jumps away instead of returning, so it waits until the try block has destroyed its
    // Status and any exception.
    if (!written)
        png_error(png, state->message); // keeps the output's own reason
}

// Given no flush function, libpng would use its default one, which takes the io pointer for a
// FILE.
void flushNothing(png_structp) {}

} // namespace

PngWriter::PngWriter(ByteOutput &out, std::optional<Resolution> resolution) : state_(std::make_unique<State>()) {
    state_->out = &out;
    state_->resolution = resolution;
}

PngWriter::~PngWriter() {
    if (state_->png != nullptr)
        png_destroy_write_struct(&state_->png, &state_->info);
}

Status PngWriter::beginImage(uint32_t width, uint32_t height) {
    State &state = *state_;
    if (state.begun)
        return Failure{"a PNG file holds one image"};
    // Set before the checks below, so a beginImage that failed also rules out a second try.
    state.begun = true;
    if (width == 0 || height == 0)
        return Failure{"a PNG cannot hold an image without pixels (" + std::to_string(width) + "x" +
                       std::to_string(height) + ")"};
    state.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, onError, onWarning);
    state.info = state.png != nullptr ? png_create_info_struct(state.png) : nullptr;
    if (state.info == nullptr)
        return Failure{"out of memory"};
    // A jump buffer is valid only while the function that called setjmp is still running, which is
    // why writeRow and finish set their own.
    if (setjmp(state.jump) != 0)
        return Failure{state.message};
    png_set_write_fn(state.png, &state, writeBytes, flushNothing);
    png_set_IHDR(state.png, state.info, width, height, 1, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (state.resolution)
        png_set_pHYs(state.png, state.info, pixelsPerMetre(state.resolution->x), pixelsPerMetre(state.resolution->y),
                     PNG_RESOLUTION_METER);
    png_write_info(state.png, state.info);
    // 1-bit greyscale shows 0-bits black: libpng inverts its copy of each row.
    png_set_invert_mono(state.png);
    state.rowsLeft = height;
    return {};
}

Status PngWriter::writeRow(const uint8_t *row) {
    State &state = *state_;
    if (state.rowsLeft == 0)
        return Failure{"more rows than the PNG image holds"};
    if (setjmp(state.jump) != 0)
        return Failure{state.message};
    png_write_row(state.png, row);
    // Reached only when libpng took the row; an error jumps past it.
    --state.rowsLeft;
    return {};
}

Status PngWriter::finish() {
    State &state = *state_;
    if (!state.begun || state.png == nullptr || state.rowsLeft != 0)
        return Failure{"the PNG image is missing rows"};
    if (setjmp(state.jump) != 0)
        return Failure{state.message};
    png_write_end(state.png, state.info);
    return {};
}

} // namespace zorb::tool
