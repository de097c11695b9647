// Calls fltLoad as a host does, over the instrumented kernel, and keeps what the
// RowCallback received.
#ifndef ZORB_TESTS_FILTER_LOAD_HARNESS_H
#define ZORB_TESTS_FILTER_LOAD_HARNESS_H

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "instrumented_kernel.h"
#include "zorbflt.h"

namespace zorb::testing {

struct ReceivedRow {
    ImageInfo *imageInfo;
    BitmapDesc *bitmap;
    std::vector<uint8_t> bytes; // the first bytesPerLine bytes
    uint32_t flags;
    int32_t rowIndex;
    int32_t rowCount;
    uint32_t userData;
};

inline constexpr uint8_t HOST_SENTINEL = 0xC3;
inline constexpr uint32_t USER_DATA = 0x600DF00Du;
inline constexpr uint32_t PALETTE_PARAM = 0x0BADCAFEu;

// The allocation index (1-based) of each block freed, in the order of the frees.
inline std::vector<int32_t> freedAllocations() {
    std::vector<int32_t> freed;
    for (const KernelCall &call : InstrumentedKernel::calls())
        if (call.kind == KernelCall::free)
            freed.push_back(static_cast<int32_t>(call.argument));
    return freed;
}

// 1, 2, ... count: the DecoderState's blocks freed in the order they were made.
inline std::vector<int32_t> firstAllocations(int32_t count) {
    std::vector<int32_t> indexes;
    for (int32_t i = 1; i <= count; ++i)
        indexes.push_back(i);
    return indexes;
}

class LoadHarness {
public:
    // A BitmapDesc and ImageInfo filled with a sentinel, then given the
    // geometry; the file is added to the instrumented kernel as "image.zorb".
    LoadHarness(uint32_t width, int32_t height, uint32_t bytesPerLine) {
        std::memset(&bitmap, HOST_SENTINEL, sizeof bitmap);
        std::memset(&info, HOST_SENTINEL, sizeof info);
        bitmap.width = width;
        bitmap.height = height;
        bitmap.bytesPerLine = bytesPerLine;
        bitmap.paletteParam = PALETTE_PARAM;
        info.height = height;
        before = bitmap;
    }

    int32_t load(const std::string &fileName = "image.zorb") {
        current = this;
        LoadRequest request;
        std::memset(&request, HOST_SENTINEL, sizeof request);
        request.fileName = fileName.c_str();
        request.bitmap = &bitmap;
        request.rowCallback = &LoadHarness::onRow;
        request.userData = USER_DATA;
        request.imageInfo = &info;
        const int32_t result = fltLoad(&request);
        current = nullptr;
        return result;
    }

    // The BitmapDesc holds exactly what it held before the call.
    bool bitmapUntouched() const { return std::memcmp(&bitmap, &before, sizeof bitmap) == 0; }

    // Only palette and layoutCode differ from before the call.
    bool onlyPaletteAndLayoutWritten() const {
        BitmapDesc expected = before;
        expected.palette = bitmap.palette;
        expected.layoutCode = bitmap.layoutCode;
        return std::memcmp(&bitmap, &expected, sizeof bitmap) == 0;
    }

    // fltLoad only reads the ImageInfo.
    bool infoUntouched() const {
        ImageInfo expected;
        std::memset(&expected, HOST_SENTINEL, sizeof expected);
        expected.height = info.height;
        return std::memcmp(&info, &expected, sizeof info) == 0;
    }

    BitmapDesc bitmap;
    BitmapDesc before;
    ImageInfo info;
    std::vector<ReceivedRow> rows;

private:
    static int32_t onRow(ImageInfo *imageInfo, BitmapDesc *bitmap, uint8_t *row, uint32_t flags, int32_t rowIndex,
                         int32_t rowCount, uint32_t userData) {
        current->rows.push_back(ReceivedRow{imageInfo, bitmap, std::vector<uint8_t>(row, row + bitmap->bytesPerLine),
                                            flags, rowIndex, rowCount, userData});
        return 0;
    }

    static inline LoadHarness *current = nullptr;
};

} // namespace zorb::testing

#endif
