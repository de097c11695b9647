// How fuzz_load splits its input: six control bytes that set up the
// host's BitmapDesc and an injected fault, then the file itself.
//
//   bytes 0-1  width, little-endian, taken modulo 4097
//   byte  2    bytesPerLine: 255 means the width's own byte count; 250 to
//              254 choose a huge one (64 KiB and 1 MiB rows, which are
//              decoded, and three too large for a decode's 32-bit sizes,
//              which are refused); anything else is used as it is (so 0 and
//              widths that do not fit occur)
//   bytes 3-4  BitmapDesc height, signed little-endian (0 and negative
//              heights occur), above 4096 taken modulo 4097, and cut so
//              that width x height stays within 2^21 pixels and the rows'
//              bytes within 2^24 (one run must stay fast; longer images add
//              nothing but time)
//   byte  5    fault: below 0x80 none; then by the top three bits a failed
//              allocation, a short read, a failed read or a failed open,
//              the low bits choosing which call
#ifndef ZORB_FUZZ_LOAD_INPUT_H
#define ZORB_FUZZ_LOAD_INPUT_H

#include <cstddef>
#include <cstdint>

#include "fuzz_kernel.h"

namespace zorb::fuzz {

inline constexpr size_t LOAD_CONTROL_BYTES = 6;
inline constexpr uint8_t BYTES_PER_LINE_FROM_WIDTH = 255;
inline constexpr int64_t LOAD_MAX_PIXELS = int64_t{1} << 21;
inline constexpr int64_t LOAD_MAX_ROW_BYTES = int64_t{1} << 24;
// The longest rows a decode takes: five of them must fit its 32-bit sizes.
inline constexpr uint32_t MAX_DECODED_BYTES_PER_LINE = INT32_MAX / 5;
inline constexpr uint8_t FIRST_HUGE_BYTES_PER_LINE = 250;
inline constexpr uint32_t HUGE_BYTES_PER_LINE[5] = {1u << 16, 1u << 20, MAX_DECODED_BYTES_PER_LINE + 1, 0x7FFFFFFFu,
                                                    0xFFFFFFFFu};

struct LoadSetup {
    uint32_t width = 0;
    uint32_t bytesPerLine = 0;
    int32_t height = 0;
    KernelFault fault;
};

inline LoadSetup parseLoadControls(const uint8_t *control) {
    LoadSetup setup;
    setup.width = (control[0] | (static_cast<uint32_t>(control[1]) << 8)) % 4097;
    if (control[2] == BYTES_PER_LINE_FROM_WIDTH)
        setup.bytesPerLine = (setup.width + 7) / 8;
    else if (control[2] >= FIRST_HUGE_BYTES_PER_LINE)
        setup.bytesPerLine = HUGE_BYTES_PER_LINE[control[2] - FIRST_HUGE_BYTES_PER_LINE];
    else
        setup.bytesPerLine = control[2];
    setup.height = static_cast<int16_t>(control[3] | (control[4] << 8));
    if (setup.height > 4096)
        setup.height %= 4097;
    if (setup.width > 0 && static_cast<int64_t>(setup.width) * setup.height > LOAD_MAX_PIXELS)
        setup.height = static_cast<int32_t>(LOAD_MAX_PIXELS / setup.width);
    if (setup.bytesPerLine > 0 && int64_t{setup.bytesPerLine} * setup.height > LOAD_MAX_ROW_BYTES)
        setup.height = static_cast<int32_t>(LOAD_MAX_ROW_BYTES / setup.bytesPerLine);
    const uint8_t f = control[5];
    switch (f >> 5) {
    case 4:
        setup.fault = KernelFault{FaultKind::failAllocation, (f & 31) + 1, 0};
        break;
    case 5:
        setup.fault = KernelFault{FaultKind::shortRead, ((f >> 2) & 7) + 1, f & 3};
        break;
    case 6:
        setup.fault = KernelFault{FaultKind::failRead, (f & 31) + 1, 0};
        break;
    case 7:
        setup.fault = KernelFault{FaultKind::failOpen, 0, 0};
        break;
    default:
        break;
    }
    return setup;
}

// The control bytes for a consistent geometry and no fault, as the seed
// corpus uses them.
inline void writeLoadControls(uint8_t *control, uint32_t width, int16_t height) {
    control[0] = static_cast<uint8_t>(width);
    control[1] = static_cast<uint8_t>(width >> 8);
    control[2] = BYTES_PER_LINE_FROM_WIDTH;
    control[3] = static_cast<uint8_t>(height);
    control[4] = static_cast<uint8_t>(static_cast<uint16_t>(height) >> 8);
    control[5] = 0;
}

} // namespace zorb::fuzz

#endif
