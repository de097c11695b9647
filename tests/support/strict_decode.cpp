/*
 * Runs one in-memory ZORB file through the filter's own entry points, fltInfo and then fltLoad, on
 * the instrumented kernel, and turns the outcome into text. The size from fltInfo shapes the
 * bitmap for fltLoad, whose row callback copies each row into the result. The kernel, the findings
 * and the callback's target are global, so decodes must not overlap.
 */
#include "strict_decode.h"

#include <cstring>

#include "lines/strict_checks.h"
#include "instrumented_kernel.h"
#include "zorbflt.h"

namespace zorb::testing {

namespace {

const char *const FILE_NAME = "strict.zorb";

// The decode that keepRow appends to, as the callback is handed no pointer to it; set only around
// fltLoad.
StrictDecode *current = nullptr;

int32_t keepRow(ImageInfo *, BitmapDesc *bitmap, uint8_t *row, uint32_t, int32_t, int32_t, uint32_t) {
    // Copies the whole line, padding included, so the stored rows do not depend on the decoder's
    // buffer.
    current->rows.emplace_back(row, row + bitmap->bytesPerLine);
    return 0;
}

} // namespace

StrictDecode strictDecode(const std::vector<uint8_t> &file) {
    StrictDecode decode;
    KernelSettings settings;
    settings.logCalls = false;
    InstrumentedKernel::reset(settings);
    InstrumentedKernel::serveFile(FILE_NAME, file.data(), file.size());

    ImageInfo info;
    std::memset(&info, 0, sizeof info);
    const int32_t handle = InstrumentedKernel::openForHost(FILE_NAME);
    InfoQuery query{0, handle, &info};
    if (fltInfo(&query) != 1)
        return decode;
    decode.width = static_cast<uint32_t>(info.width);
    decode.height = static_cast<uint32_t>(info.height);
    // Rows are rounded up to 32-bit units: width 33 gives (64 / 32) * 4 = 8 bytes.
    decode.bytesPerLine = ((decode.width + 31) / 32) * 4;
    decode.oneIsBlack = file.size() > 21 && (file[21] & 0x0F) != 0;

    BitmapDesc bitmap;
    std::memset(&bitmap, 0, sizeof bitmap);
    bitmap.width = decode.width;
    bitmap.height = info.height;
    bitmap.bytesPerLine = decode.bytesPerLine;
    LoadRequest request{FILE_NAME, &bitmap, keepRow, 0, 0, &info};
    current = &decode;
    // Cleared just before the load so that decode.findings holds this file's findings alone.
    strictFindings = 0;
    decode.result = fltLoad(&request);
    decode.findings = strictFindings;
    current = nullptr;
    return decode;
}

std::string describeFindings(uint32_t findings) {
    static const struct {
        uint32_t bit;
        const char *text;
    } names[] = {
        {STRICT_VL_BEFORE_ROW_START, "a VL mode that lands before pixel 0"},
        {STRICT_NARROW_INTERPOLATION, "an interpolated pair in rows narrower than 3 pixels"},
        {STRICT_BITS_PAST_END, "bits read past the end of the file"},
    };
    std::string text;
    for (const auto &name : names) {
        if ((findings & name.bit) != 0)
            text += (text.empty() ? "" : ", ") + std::string(name.text);
    }
    return text;
}

// The first failing check names the problem, so findings are reported only for a decode that
// succeeded and delivered all its rows.
std::string strictProblems(const StrictDecode &decode) {
    if (decode.result == 99)
        return "the header is not recognised";
    if (decode.result != RESULT_OK)
        return "the decode returned " + std::to_string(decode.result);
    if (decode.rows.size() != decode.height)
        return std::to_string(decode.rows.size()) + " rows of " + std::to_string(decode.height) + " delivered";
    if (decode.findings != 0)
        return "the stream leaves a step to the decoder: " + describeFindings(decode.findings);
    return "";
}

} // namespace zorb::testing
