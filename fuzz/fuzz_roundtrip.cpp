// An image and encoder options from the input (roundtrip_input.h), encoded
// with our encoder and decoded again through the module on the fuzz
// kernel, as a host does: fltInfo, a BitmapDesc with rows padded to four
// bytes, fltLoad. In lossless modes every pixel must come back; any
// difference, a refused encode of a valid image or a failed decode aborts,
// and so does a stream that holds a step whose result is left to the
// decoder (the strict checks of lines/strict_checks.h).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "encoder/encoder.h"
#include "fuzz_kernel.h"
#include "lines/strict_checks.h"
#include "roundtrip_input.h"
#include "zorbflt.h"

using namespace zorb::fuzz;

namespace {

struct Received {
    const RoundTripSetup *setup = nullptr;
    bool oneIsBlack = true;
    uint32_t rows = 0;
    bool differs = false;
};

Received received;

int32_t onRow(ImageInfo *, BitmapDesc *bitmap, uint8_t *row, uint32_t, int32_t rowIndex, int32_t,
              uint32_t) {
    const RoundTripSetup &setup = *received.setup;
    if (rowIndex != static_cast<int32_t>(received.rows) || static_cast<uint32_t>(rowIndex) >= setup.height)
        fuzzFailure("round trip: row out of order");
    ++received.rows;
    if (!setup.compare)
        return 0;
    const size_t rowBytes = (setup.width + 7) / 8;
    const uint8_t *want = setup.rows.data() + rowIndex * rowBytes;
    for (uint32_t x = 0; x < bitmap->width; ++x) {
        const bool bit = (row[x / 8] >> (7 - x % 8)) & 1;
        const bool black = received.oneIsBlack ? bit : !bit;
        if (black != (((want[x / 8] >> (7 - x % 8)) & 1) != 0)) {
            received.differs = true;
            break;
        }
    }
    return 0;
}

// Cases the encoder may refuse: runs longer than 4095 pixels when 3-bit
// level-2 escapes are forced, and width-0 images with rows (which give a
// decoder no bits to read).
bool refusalAllowed(const RoundTripSetup &setup) {
    return (setup.options.level2EscapeBits == 3 && setup.width > 4095) ||
           (setup.width == 0 && setup.height > 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < ROUNDTRIP_CONTROL_BYTES)
        return 0;
    const RoundTripSetup setup = parseRoundTrip(data, size);
    const zorb::EncoderImage image{setup.width, setup.height, setup.rows.data(), (setup.width + 7) / 8};
    std::vector<uint8_t> file;
    std::string error;
    if (!zorb::encodeZorb(image, setup.options, file, error)) {
        if (!refusalAllowed(setup))
            fuzzFailure(("round trip: the encoder refused a valid image: " + error).c_str());
        if (!file.empty())
            fuzzFailure("round trip: a refused encode left output behind");
        return 0;
    }

    resetKernel(file.data(), file.size(), KernelFault{}, 0);
    ImageInfo info;
    std::memset(&info, 0, sizeof info);
    const int32_t host = openForHost();
    InfoQuery query{0, host, &info};
    const int32_t recognised = fltInfo(&query);
    closeForHost(host);
    if (recognised != 1 || info.width != static_cast<int32_t>(setup.width) ||
        info.height != static_cast<int32_t>(setup.height))
        fuzzFailure("round trip: fltInfo does not report the encoded image");

    BitmapDesc bitmap;
    std::memset(&bitmap, 0, sizeof bitmap);
    bitmap.width = setup.width;
    bitmap.height = static_cast<int32_t>(setup.height);
    bitmap.bytesPerLine = ((setup.width + 31) / 32) * 4;
    received = Received{&setup, (file[21] & 0x0F) != 0, 0, false};
    LoadRequest request{FUZZ_FILE_NAME, &bitmap, onRow, 0, 0, &info};
    zorb::strictFindings = 0;
    const int32_t result = fltLoad(&request);
    if (result != RESULT_OK)
        fuzzFailure("round trip: the module did not decode the encoder's file");
    if (zorb::strictFindings & zorb::STRICT_VL_BEFORE_ROW_START)
        fuzzFailure("round trip: the encoder wrote a VL mode that lands before pixel 0");
    if (zorb::strictFindings & zorb::STRICT_NARROW_INTERPOLATION)
        fuzzFailure("round trip: the encoder flagged a pair in rows narrower than 3 pixels");
    if (zorb::strictFindings & zorb::STRICT_BITS_PAST_END)
        fuzzFailure("round trip: the decode took bits past the end of the encoder's file");
    if (received.rows != setup.height)
        fuzzFailure("round trip: rows missing");
    if (received.differs)
        fuzzFailure("round trip: a decoded pixel differs from the image");
    if (kernelStats().liveBlocks != 0 || kernelStats().openHandles != 0)
        fuzzFailure("round trip: the decode leaked a block or its file");
    return 0;
}
