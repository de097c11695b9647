// The GdkPixbuf loader on arbitrary bytes, through gdk-pixbuf's own
// GdkPixbufLoader, as a thumbnailer or a viewer meets a downloaded file.
// The first input byte says how the size-prepared callback answers, the
// rest is the file, written in pieces of 1, 2, 4, ... bytes (up to 4 KiB)
// so that the header is split at every input:
//   bits 0-1  0: no size asked for; 1: cancel (as gdk_pixbuf_get_file_info
//             does); 2, 3: ask for kSizes[bits 2-4] x kSizes[bits 5-7]
// Checked: the pixbuf has the size asked for, capped at the image's own,
// area-updated stays inside it and covers every row of a successful load,
// a full-size load above the loader's cap (1 Gi pixels) fails, and a
// failure always comes with a message. Loads of more than 16 Mi pixels are
// cancelled, full-size ones up to the cap and scaled ones of any size: the
// loader may rightly allocate up to 3 GiB for the first, and decodes every
// row of the image for both, which past the end of a small file keeps
// taking bits from its last chunk (a 2.7 KB file declaring 4096 x 63253
// pixels, in the regressions, took 77 s at 3 x 2 under the sanitizers).
// Huge images at small sizes are the loader test's to check.
//
// The loader module of this build is registered through a loader cache
// written at start-up from the module's own fill_info.
#define GDK_PIXBUF_ENABLE_BACKEND // GdkPixbufFormat, to register the loader
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gdk-pixbuf/gdk-pixbuf-io.h>

#include <dlfcn.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kSizes[8] = {1, 2, 3, 16, 45, 100, 255, 256};
constexpr uint64_t kLoaderCap = uint64_t{1} << 30;
constexpr uint64_t kFuzzDecodeBudget = uint64_t{1} << 24;

[[noreturn]] void fuzzFailure(const char *what) {
    std::fprintf(stderr, "zorb fuzz: %s\n", what);
    std::abort();
}

std::string quoted(const char *text) { return std::string("\"") + (text ? text : "") + "\""; }

// A loader cache that names only our loader, as gdk-pixbuf-query-loaders
// writes it; GDK_PIXBUF_MODULE_FILE points gdk-pixbuf at it.
bool registerLoader() {
    void *module = dlopen(ZORB_PIXBUF_LOADER, RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr)
        fuzzFailure(dlerror());
    auto fillInfo = reinterpret_cast<void (*)(GdkPixbufFormat *)>(dlsym(module, "fill_info"));
    if (fillInfo == nullptr)
        fuzzFailure("the loader has no fill_info");
    GdkPixbufFormat format{};
    fillInfo(&format);
    std::string cache = quoted(ZORB_PIXBUF_LOADER) + "\n" + quoted(format.name) + " " +
                        std::to_string(format.flags) + " " + quoted("gdk-pixbuf") + " " +
                        quoted(format.description) + " " + quoted(format.license) + "\n";
    for (gchar **type = format.mime_types; type && *type; ++type)
        cache += quoted(*type) + " ";
    cache += quoted("") + "\n";
    for (gchar **extension = format.extensions; extension && *extension; ++extension)
        cache += quoted(*extension) + " ";
    cache += quoted("") + "\n";
    for (GdkPixbufModulePattern *pattern = format.signature; pattern && pattern->prefix; ++pattern)
        cache += quoted(pattern->prefix) + " " + quoted(pattern->mask) + " " + std::to_string(pattern->relevance) +
                 "\n";
    cache += "\n";
    static char path[] = "/tmp/zorb-fuzz-pixbuf-loaders.XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0 || write(fd, cache.data(), cache.size()) != static_cast<ssize_t>(cache.size()))
        fuzzFailure("cannot write the loader cache");
    close(fd);
    std::atexit([] { unlink(path); });
    setenv("GDK_PIXBUF_MODULE_FILE", path, 1);
    return true;
}

struct Watch {
    int askWidth = 0, askHeight = 0; // 0: none
    bool cancel = false;
    bool cancelledForBudget = false;
    int naturalWidth = 0, naturalHeight = 0;
    GdkPixbuf *pixbuf = nullptr;
    std::vector<bool> rowUpdated;
};

void onSizePrepared(GdkPixbufLoader *loader, int width, int height, gpointer data) {
    auto *watch = static_cast<Watch *>(data);
    watch->naturalWidth = width;
    watch->naturalHeight = height;
    const uint64_t pixels = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
    if (watch->cancel) {
        gdk_pixbuf_loader_set_size(loader, 0, 0);
    } else if (pixels > kFuzzDecodeBudget && (watch->askWidth > 0 || pixels <= kLoaderCap)) {
        watch->cancelledForBudget = true;
        gdk_pixbuf_loader_set_size(loader, 0, 0);
    } else if (watch->askWidth > 0) {
        gdk_pixbuf_loader_set_size(loader, watch->askWidth, watch->askHeight);
    }
}

void onAreaPrepared(GdkPixbufLoader *loader, gpointer data) {
    auto *watch = static_cast<Watch *>(data);
    if (watch->pixbuf != nullptr)
        fuzzFailure("area-prepared came twice");
    watch->pixbuf = GDK_PIXBUF(g_object_ref(gdk_pixbuf_loader_get_pixbuf(loader)));
    const int width = gdk_pixbuf_get_width(watch->pixbuf), height = gdk_pixbuf_get_height(watch->pixbuf);
    const int wantWidth = watch->askWidth > 0 ? watch->askWidth : watch->naturalWidth;
    const int wantHeight = watch->askWidth > 0 ? watch->askHeight : watch->naturalHeight;
    if (width != wantWidth || height != wantHeight)
        fuzzFailure("the pixbuf is not of the size asked for");
    watch->rowUpdated.assign(static_cast<size_t>(height), false);
}

void onAreaUpdated(GdkPixbufLoader *, int x, int y, int width, int height, gpointer data) {
    auto *watch = static_cast<Watch *>(data);
    if (watch->pixbuf == nullptr)
        fuzzFailure("area-updated before area-prepared");
    if (x < 0 || y < 0 || width <= 0 || height <= 0 || x + width > gdk_pixbuf_get_width(watch->pixbuf) ||
        y + height > gdk_pixbuf_get_height(watch->pixbuf))
        fuzzFailure("area-updated outside the pixbuf");
    for (int row = y; row < y + height; ++row)
        watch->rowUpdated[static_cast<size_t>(row)] = true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const bool registered = registerLoader();
    (void)registered;
    if (size == 0)
        return 0;
    const uint8_t control = data[0];
    ++data;
    --size;

    Watch watch;
    watch.cancel = (control & 3) == 1;
    if ((control & 3) >= 2) {
        watch.askWidth = kSizes[(control >> 2) & 7];
        watch.askHeight = kSizes[(control >> 5) & 7];
    }
    GError *error = nullptr;
    GdkPixbufLoader *loader = gdk_pixbuf_loader_new_with_type("zorb", &error);
    if (loader == nullptr)
        fuzzFailure(error ? error->message : "the zorb loader is not registered");
    g_signal_connect(loader, "size-prepared", G_CALLBACK(onSizePrepared), &watch);
    g_signal_connect(loader, "area-prepared", G_CALLBACK(onAreaPrepared), &watch);
    g_signal_connect(loader, "area-updated", G_CALLBACK(onAreaUpdated), &watch);

    bool ok = true;
    size_t piece = 1;
    for (size_t done = 0; ok && done < size; done += piece, piece = piece < 4096 ? piece * 2 : piece) {
        const size_t length = piece < size - done ? piece : size - done;
        ok = gdk_pixbuf_loader_write(loader, data + done, length, &error);
    }
    // After a failed write the loader has closed itself; closing again
    // changes nothing and reports nothing.
    if (ok)
        ok = gdk_pixbuf_loader_close(loader, &error);
    else
        gdk_pixbuf_loader_close(loader, nullptr);

    if (ok != (error == nullptr))
        fuzzFailure("a load result without the matching error");
    if (!ok && (error->message == nullptr || error->message[0] == '\0'))
        fuzzFailure("a load error without a message");
    const uint64_t natural = static_cast<uint64_t>(watch.naturalWidth) * static_cast<uint64_t>(watch.naturalHeight);
    if (ok && (watch.cancel || watch.cancelledForBudget))
        fuzzFailure("a cancelled load succeeded");
    if (ok && watch.askWidth == 0 && natural > kLoaderCap)
        fuzzFailure("a full-size load above the cap succeeded");
    if (ok) {
        if (watch.pixbuf == nullptr)
            fuzzFailure("a successful load without area-prepared");
        for (bool updated : watch.rowUpdated)
            if (!updated)
                fuzzFailure("a row of a successful load never came in area-updated");
    }
    if (error)
        g_error_free(error);
    if (watch.pixbuf)
        g_object_unref(watch.pixbuf);
    g_object_unref(loader);
    return 0;
}
