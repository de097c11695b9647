/* A GdkPixbuf loader for ZORB images, so that GTK image viewers and
 * thumbnailers open them. It is a host of the filter module like any
 * other: the file's bytes are handed to fltInfo and fltLoad through a
 * memory file, and the delivered rows are painted in the palette's two
 * colours into an RGB pixbuf. */
#define _GNU_SOURCE
#define GDK_PIXBUF_ENABLE_BACKEND
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gmodule.h>

#include <errno.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include "zorbflt.h"
#include "zorbkern.h"

typedef struct {
    GdkPixbufModuleSizeFunc sizeFunc;
    GdkPixbufModulePreparedFunc preparedFunc;
    GdkPixbufModuleUpdatedFunc updatedFunc;
    gpointer userData;
    GByteArray *bytes;
} LoadContext;

/* One decode in progress: where its rows go. */
typedef struct {
    GdkPixbuf *pixbuf;
    LoadContext *load;
    gboolean havePalette;
    guint8 colours[2][3]; /* palette entries 0 and 1 */
} Painter;

/* The row callback's user value is 32 bits, too narrow for a pointer, so
 * it names an entry of this table; loads may run on several threads. */
static GMutex paintersLock;
static GHashTable *painters;
static guint32 lastPainterKey;

static guint32 addPainter(Painter *painter) {
    g_mutex_lock(&paintersLock);
    if (painters == NULL)
        painters = g_hash_table_new(g_direct_hash, g_direct_equal);
    guint32 key;
    do
        key = ++lastPainterKey;
    while (key == 0 || g_hash_table_contains(painters, GUINT_TO_POINTER(key)));
    g_hash_table_insert(painters, GUINT_TO_POINTER(key), painter);
    g_mutex_unlock(&paintersLock);
    return key;
}

static Painter *findPainter(guint32 key) {
    g_mutex_lock(&paintersLock);
    Painter *painter = painters ? g_hash_table_lookup(painters, GUINT_TO_POINTER(key)) : NULL;
    g_mutex_unlock(&paintersLock);
    return painter;
}

static void removePainter(guint32 key) {
    g_mutex_lock(&paintersLock);
    g_hash_table_remove(painters, GUINT_TO_POINTER(key));
    g_mutex_unlock(&paintersLock);
}

static int32_t paintRow(ImageInfo *info, BitmapDesc *bitmap, uint8_t *row, uint32_t flags, int32_t rowIndex,
                        int32_t rowCount, uint32_t userData) {
    (void)info;
    (void)flags;
    (void)rowCount;
    Painter *painter = findPainter(userData);
    if (painter == NULL || rowIndex < 0 || rowIndex >= gdk_pixbuf_get_height(painter->pixbuf))
        return 0;
    if (!painter->havePalette) {
        guint8 entries[8];
        if (hostPaletteEntries(bitmap->palette, entries)) {
            memcpy(painter->colours[0], entries, 3);
            memcpy(painter->colours[1], entries + 4, 3);
        }
        painter->havePalette = TRUE;
    }
    const int width = gdk_pixbuf_get_width(painter->pixbuf);
    guint8 *out = gdk_pixbuf_get_pixels(painter->pixbuf) + (gsize)rowIndex * gdk_pixbuf_get_rowstride(painter->pixbuf);
    for (int x = 0; x < width; ++x) {
        const guint8 *colour = painter->colours[(row[x >> 3] >> (7 - (x & 7))) & 1];
        out[3 * x] = colour[0];
        out[3 * x + 1] = colour[1];
        out[3 * x + 2] = colour[2];
    }
    if (painter->load->updatedFunc)
        painter->load->updatedFunc(painter->pixbuf, 0, rowIndex, width, 1, painter->load->userData);
    return 1;
}

/* A name that hostOpen can open for bytes that are only in memory. */
static int memoryFile(const GByteArray *bytes, gchar **name, GError **error) {
    int fd = memfd_create("zorb-image", MFD_CLOEXEC);
    if (fd < 0) {
        g_set_error(error, G_FILE_ERROR, g_file_error_from_errno(errno), "cannot hold the ZORB image: %s",
                    g_strerror(errno));
        return -1;
    }
    for (gsize done = 0; done < bytes->len;) {
        ssize_t put = write(fd, bytes->data + done, bytes->len - done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0) {
            g_set_error(error, G_FILE_ERROR, g_file_error_from_errno(errno), "cannot hold the ZORB image: %s",
                        g_strerror(errno));
            close(fd);
            return -1;
        }
        done += (gsize)put;
    }
    *name = g_strdup_printf("/proc/self/fd/%d", fd);
    return fd;
}

static const char *resultText(int32_t result) {
    switch (result) {
    case RESULT_INVALID_DATA: return "the image data is corrupt";
    case RESULT_NO_MEMORY: return "not enough memory to decode the image";
    case RESULT_READ_FAILED: return "the file header cannot be read";
    case RESULT_OPEN_FAILED: return "the file cannot be opened";
    default: return "the decode failed";
    }
}

static gboolean decodeBytes(LoadContext *load, GError **error) {
    gchar *name = NULL;
    const int fd = memoryFile(load->bytes, &name, error);
    if (fd < 0)
        return FALSE;
    gboolean ok = FALSE;
    ImageInfo info;
    memset(&info, 0, sizeof info);
    const int32_t handle = hostOpen(name, HOST_ACCESS_READ_BINARY, HOST_PERMISSION_READ);
    InfoQuery query = {0, handle, &info};
    const int32_t recognised = handle >= 0 ? fltInfo(&query) : 0;
    if (handle >= 0)
        hostClose(handle);
    if (recognised != 1) {
        g_set_error_literal(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_CORRUPT_IMAGE,
                            "Not a ZORB image: the header is missing or damaged");
        goto done;
    }
    if (info.width <= 0 || info.height <= 0) {
        g_set_error(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_CORRUPT_IMAGE, "ZORB image of %dx%d pixels has no pixels",
                    info.width, info.height);
        goto done;
    }
    int width = info.width, height = info.height;
    if (load->sizeFunc) {
        load->sizeFunc(&width, &height, load->userData);
        if (width == 0 || height == 0) {
            g_set_error_literal(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_FAILED, "ZORB image loading was cancelled");
            goto done;
        }
    }
    GdkPixbuf *pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, info.width, info.height);
    if (pixbuf == NULL) {
        g_set_error(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY,
                    "Not enough memory for a ZORB image of %dx%d pixels", info.width, info.height);
        goto done;
    }
    gdk_pixbuf_fill(pixbuf, 0xFFFFFFFF);
    if (load->preparedFunc)
        load->preparedFunc(pixbuf, NULL, load->userData);

    Painter painter = {pixbuf, load, FALSE, {{0, 0, 0}, {255, 255, 255}}};
    BitmapDesc bitmap;
    memset(&bitmap, 0, sizeof bitmap);
    bitmap.width = (uint32_t)info.width;
    bitmap.height = info.height;
    bitmap.bytesPerLine = (uint32_t)(((uint64_t)info.width + 31) / 32 * 4);
    LoadRequest request;
    memset(&request, 0, sizeof request);
    request.fileName = name;
    request.bitmap = &bitmap;
    request.rowCallback = paintRow;
    request.userData = addPainter(&painter);
    request.imageInfo = &info;
    const int32_t result = fltLoad(&request);
    removePainter(request.userData);
    g_object_unref(pixbuf); /* the loader holds its own reference from preparedFunc */
    if (result != RESULT_OK) {
        g_set_error(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_CORRUPT_IMAGE, "Cannot decode the ZORB image: %s",
                    resultText(result));
        goto done;
    }
    ok = TRUE;
done:
    close(fd);
    g_free(name);
    return ok;
}

static gpointer beginLoad(GdkPixbufModuleSizeFunc sizeFunc, GdkPixbufModulePreparedFunc preparedFunc,
                          GdkPixbufModuleUpdatedFunc updatedFunc, gpointer userData, GError **error) {
    (void)error;
    LoadContext *load = g_new0(LoadContext, 1);
    load->sizeFunc = sizeFunc;
    load->preparedFunc = preparedFunc;
    load->updatedFunc = updatedFunc;
    load->userData = userData;
    load->bytes = g_byte_array_new();
    return load;
}

static gboolean loadIncrement(gpointer context, const guchar *buffer, guint size, GError **error) {
    (void)error;
    LoadContext *load = context;
    g_byte_array_append(load->bytes, buffer, size);
    return TRUE;
}

/* The module decodes whole files, so the work is done once all bytes are in. */
static gboolean stopLoad(gpointer context, GError **error) {
    LoadContext *load = context;
    const gboolean ok = decodeBytes(load, error);
    g_byte_array_unref(load->bytes);
    g_free(load);
    return ok;
}

G_MODULE_EXPORT void fill_vtable(GdkPixbufModule *module);
G_MODULE_EXPORT void fill_info(GdkPixbufFormat *info);

G_MODULE_EXPORT void fill_vtable(GdkPixbufModule *module) {
    module->begin_load = beginLoad;
    module->stop_load = stopLoad;
    module->load_increment = loadIncrement;
}

G_MODULE_EXPORT void fill_info(GdkPixbufFormat *info) {
    static GdkPixbufModulePattern signature[] = {{"ZORB", NULL, 100}, {NULL, NULL, 0}};
    static gchar *mimeTypes[] = {"image/x-zorb", NULL};
    static gchar *extensions[] = {"zorb", NULL};
    info->name = "zorb";
    info->signature = signature;
    info->description = "ZORB bilevel image";
    info->mime_types = mimeTypes;
    info->extensions = extensions;
    info->flags = GDK_PIXBUF_FORMAT_THREADSAFE;
    info->license = "other";
}
