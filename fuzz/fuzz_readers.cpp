// The tool's image readers (PBM, PGM, PPM, PAM, PNG, TIFF) on arbitrary
// bytes, read once from memory without a threshold and once as a stream (a
// pipe, as stdin is) with one, each time page by page as zorb encode reads
// a multi-page TIFF or a netpbm stream. Every page must either be a
// well-formed bitmap within the pixel limit or fail with a reason. Run with -malloc_limit_mb
// (scripts/fuzz.sh does) so that a large allocation for a small file is a
// finding, not a slow run.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "grey_image.h"
#include "image_io.h"
#include "image_pages.h"

using namespace zorb::tool;

namespace {

[[noreturn]] void fault(const char *what, const std::string &detail) {
    std::fprintf(stderr, "zorb fuzz: %s %s\n", what, detail.c_str());
    std::abort();
}

// The pages looked at, at most: enough to reach past the first of each kind.
constexpr uint32_t MAX_PAGES = 4;

void checkImage(const BilevelImage &image, const ReadOptions &options) {
    if (image.width > MAX_IMAGE_SIDE || image.height > MAX_IMAGE_SIDE ||
        uint64_t{image.width} * image.height > options.maxPixels)
        fault("an image over the limits", std::to_string(image.width) + "x" + std::to_string(image.height));
    if (image.bits.size() != image.rowBytes() * image.height)
        fault("a bitmap of the wrong size", std::to_string(image.bits.size()));
    if (image.width % 8 != 0)
        for (uint32_t y = 0; y < image.height; ++y)
            if ((image.row(y)[image.rowBytes() - 1] & (0xFF >> (image.width % 8))) != 0)
                fault("padding bits set in row", std::to_string(y));
}

void check(ImageInput &input, const ReadOptions &options) {
    PageReader pages(input);
    BilevelImage image;
    while (pages.pagesRead() < MAX_PAGES) {
        const uint32_t before = pages.pagesRead();
        bool found = false;
        const Status status = pages.next(options, image, found);
        if (!status || !found) {
            const std::string reason = status ? std::string() : status.reason();
            if (before == 0 && reason.empty())
                fault("the first page failed without a reason", "");
            if (reason.find('\n') != std::string::npos)
                fault("a reason of more than one line:", reason);
            return;
        }
        if (pages.pagesRead() != before + 1)
            fault("a page read that was not counted", std::to_string(before));
        checkImage(image, options);
        if (const auto count = pages.knownCount(); count && pages.pagesRead() > *count)
            fault("more pages than the TIFF has", std::to_string(*count));
        image = {};
    }
}

} // namespace

// A few hundred bytes of JPEG-in-TIFF can declare a valid image of many
// million pixels, which the instrumented build takes seconds to fill; the
// limit itself is the same code at any value, so the fuzzer keeps it low.
constexpr uint64_t FUZZ_MAX_PIXELS = uint64_t{1} << 24;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    ReadOptions options;
    options.maxPixels = FUZZ_MAX_PIXELS;
    ImageInput memory = ImageInput::ofBytes(data, size);
    check(memory, options);

    // A pipe holds 64 KiB without a reader; larger inputs stay in memory.
    int ends[2];
    if (size > 65536 || ::pipe2(ends, O_CLOEXEC) != 0)
        return 0;
    size_t done = 0;
    while (done < size) {
        const ssize_t put = ::write(ends[1], data + done, size - done);
        if (put <= 0)
            break;
        done += static_cast<size_t>(put);
    }
    ::close(ends[1]);
    // /proc/self/fd/N opens the pipe itself, as a path to stdin would.
    ImageInput stream;
    if (ImageInput::open("/proc/self/fd/" + std::to_string(ends[0]), stream)) {
        options.threshold = 128;
        check(stream, options);
    }
    ::close(ends[0]);
    return 0;
}
