// fltInfo on arbitrary bytes served as a file the host has opened: the
// answer must follow from the first 24 bytes alone, the ImageInfo must be
// left alone on a 0 and filled exactly on a 1, and nothing may be
// allocated, opened or closed.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz_kernel.h"
#include "zorbflt.h"

using namespace zorb::fuzz;

namespace {

uint32_t le16(const uint8_t *bytes) { return bytes[0] | (static_cast<uint32_t>(bytes[1]) << 8); }

bool recognised(const uint8_t *data, size_t size) {
    return size >= 24 && std::memcmp(data, "ZORB", 4) == 0 && data[20] == 1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    resetKernel(data, size, KernelFault{}, 0);
    const int32_t handle = openForHost();

    ImageInfo info;
    std::memset(&info, 0x5C, sizeof info);
    ImageInfo before = info;
    InfoQuery query{0x1234, handle, &info};
    const int32_t result = fltInfo(&query);

    const bool expected = recognised(data, size);
    if (result != (expected ? 1 : 0))
        fuzzFailure("fltInfo answered other than the header says");
    if (!expected) {
        if (std::memcmp(&info, &before, sizeof info) != 0)
            fuzzFailure("fltInfo changed the ImageInfo of a file it rejected");
    } else {
        const int32_t width = static_cast<int32_t>(le16(data + 16));
        const int32_t height = static_cast<int32_t>(le16(data + 18));
        ImageInfo want = before;
        want.formatCode = 31;
        want.width = width;
        want.height = height;
        want.bitsPerPixel = 1;
        want.imageSize = static_cast<int32_t>(((static_cast<uint32_t>(width) + 31) / 32) * 4 *
                                              static_cast<uint32_t>(height));
        std::memcpy(want.formatName, "ZORB Proprietary", 17);
        want.layoutCode = (data[21] & 0x30) >= 0x20 ? 0 : 2;
        want.infoWordA = 0;
        want.infoWordB = 1;
        if (std::memcmp(&info, &want, sizeof info) != 0)
            fuzzFailure("fltInfo filled the ImageInfo wrongly or touched host fields");
    }
    const KernelStats &stats = kernelStats();
    if (stats.allocations != 0 || stats.opens != 0 || stats.closes != 0)
        fuzzFailure("fltInfo allocated, opened or closed something");
    if (stats.reads != 1)
        fuzzFailure("fltInfo made other than exactly one read");
    closeForHost(handle);
    return 0;
}
