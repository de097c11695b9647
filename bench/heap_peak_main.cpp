// zorb_heap_peak: decodes ZORB files with the module's code over the
// instrumented kernel (each file served from memory) and compares the peak
// of the memory the decode holds with what the decoder needs by design:
// the five-row input buffer, the 24 models and the three line buffers.
// Exits 1 when a decode holds more. A .pbm page is encoded first.
#include <cstdio>
#include <string>
#include <vector>

#include "codec/decoding_model.h"
#include "zorbflt.h"
#include "file_io.h"
#include "instrumented_kernel.h"
#include "pbm.h"
#include "zorb_page_encoder.h"
#include "zorbkern.h"

namespace {

int32_t ignoreRow(ImageInfo *, BitmapDesc *, uint8_t *, uint32_t, int32_t, int32_t, uint32_t) {
    return 1;
}

// The worst case a decode may hold for one row length. A 216-byte row gives 5 * 216 = 1080 bytes
// of input and 3 * 217 = 651 bytes of lines. The models add a fixed amount, whatever the page
// size.
uint64_t designBudget(uint32_t bytesPerLine) {
    const uint64_t input = 5ull * bytesPerLine;
    const uint64_t models = 12 * sizeof(zorb::PairDecodingModel) + 12 * sizeof(zorb::SmallDecodingModel);
    const uint64_t lines = 3ull * (bytesPerLine + 1);
    return input + models + lines;
}

// The ZORB file to measure for an argument: itself, or a page encoded.
bool zorbFileFor(const std::string &argument, std::string &path, std::string &error) {
    // An argument without the .pbm ending keeps its own name as the path that main opens.
    path = argument;
    std::vector<uint8_t> bytes, coded;
    if (zorb::tool::Status status = zorb::tool::readWholeFile(argument, bytes); !status) {
        error = status.reason();
        return false;
    }
    // The length test comes first because size() - 4 would wrap around for a shorter argument and
    // compare would throw.
    if (argument.size() < 4 || argument.compare(argument.size() - 4, 4, ".pbm") != 0) {
        zorb::InstrumentedKernel::addFile(path, std::move(bytes));
        return true;
    }
    zorb::tool::BilevelImage page;
    if (zorb::tool::Status status = zorb::tool::parsePbm(bytes, page); !status) {
        error = status.reason();
        return false;
    }
    if (!zorb::bench::encodeZorbPage(page, coded, error))
        return false;
    // The coded page gets a name of its own: page.pbm is served as page.pbm.zorb.
    path = argument + ".zorb";
    zorb::InstrumentedKernel::addFile(path, std::move(coded));
    return true;
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: zorb_heap_peak FILE.zorb...\n");
        return 2;
    }
    zorb::KernelSettings settings;
    settings.logCalls = false;
    zorb::InstrumentedKernel::reset(settings);
    bool within = true;
    std::printf("| file | width x height | peak bytes | design budget | blocks | within |\n"
                "|---|---|---:|---:|---:|---|\n");
    for (int i = 1; i < argc; ++i) {
        std::string path, error;
        if (!zorbFileFor(argv[i], path, error)) {
            std::fprintf(stderr, "zorb_heap_peak: %s: %s\n", argv[i], error.c_str());
            return 1;
        }
        const int32_t handle = hostOpen(path.c_str(), HOST_ACCESS_READ_BINARY, HOST_PERMISSION_READ);
        if (handle < 0) {
            std::fprintf(stderr, "zorb_heap_peak: cannot open %s\n", argv[i]);
            return 1;
        }
        // fltInfo reads through the open handle and fills info, which supplies the bitmap's size
        // and is passed on to fltLoad. The handle can be closed before the load because the
        // request names the file instead.
        ImageInfo info{};
        InfoQuery query{0, handle, &info};
        const int32_t recognised = fltInfo(&query);
        hostClose(handle);
        if (recognised != 1) {
            std::fprintf(stderr, "zorb_heap_peak: %s is not a ZORB file\n", argv[i]);
            return 1;
        }
        BitmapDesc bitmap{};
        bitmap.width = static_cast<uint32_t>(info.width);
        bitmap.height = info.height;
        // Rows are padded to whole 32-bit words: a width of 1729 gives 1760 / 32 = 55 words, or
        // 220 bytes. The budget is computed from this padded length.
        bitmap.bytesPerLine = ((bitmap.width + 31) / 32) * 4;
        LoadRequest request{};
        request.fileName = path.c_str();
        request.bitmap = &bitmap;
        request.rowCallback = ignoreRow;
        request.imageInfo = &info;

        // Counting starts afresh here, after the probe and any encoding, so that the figures
        // belong to this one fltLoad.
        zorb::InstrumentedKernel::resetCounts();
        const int32_t result = fltLoad(&request);
        const zorb::KernelCounts counts = zorb::InstrumentedKernel::counts();
        if (result != RESULT_OK) {
            std::fprintf(stderr, "zorb_heap_peak: %s: fltLoad returned %d\n", argv[i], result);
            return 1;
        }
        const uint64_t budget = designBudget(bitmap.bytesPerLine);
        // Staying under the peak is not enough: the decode must also have released every byte,
        // with as many frees as allocations.
        const bool ok = counts.peakBytes <= budget && counts.liveBytes == 0 &&
                        counts.allocations == counts.frees;
        // One failing file makes the exit status 1, but the remaining files are still measured and
        // printed.
        within = within && ok;
        std::printf("| %s | %d x %d | %llu | %llu | %u | %s |\n", argv[i], info.width, info.height,
                    static_cast<unsigned long long>(counts.peakBytes),
                    static_cast<unsigned long long>(budget), counts.allocations, ok ? "yes" : "NO");
    }
    return within ? 0 : 1;
}
