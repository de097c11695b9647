/* A GdkPixbuf loader for ZORB images, so that GTK image viewers and
 * thumbnailers open them. It is a host of the filter module like any
 * other: fltInfo and fltLoad read the file by name, and the delivered rows
 * are painted in the palette's two colours into an RGB pixbuf, scaled
 * down as they arrive when a smaller size is asked for.
 *
 * How the bytes reach the module. gdk-pixbuf hands the file over in pieces
 * (load_increment), while the module opens a file by name and decodes it
 * in one call. Each piece is appended to an anonymous memory file (a
 * memfd, opened by the module as /proc/self/fd/N; where memfds or /proc
 * are missing, a temporary file that is removed when the load ends), so
 * the loader holds the compressed file once and nothing else of the input.
 * As soon as the 24-byte header is in, fltInfo reads it: the image size is
 * known, the size-prepared callback says what size is wanted, the pixel
 * cap is checked and the output pixbuf is made and announced
 * (area-prepared), all before a single pixel is decoded, so that a file
 * declaring 65535 x 65535 pixels costs nothing before it is refused or
 * scaled. The decode runs once the last piece is in (stop_load); each
 * output row is announced (area-updated) as soon as its source rows have
 * been painted into it.
 *
 * Memory: the pixbuf at the output size, a few rows' worth of counters,
 * the compressed file and the module's own three rows, whatever the
 * image's size. A smaller size is made with a box filter: every output
 * pixel is the mean of the source area it covers, source pixels cut by its
 * edges counting in proportion to the part inside, summed in whole
 * numbers as the rows arrive into the output row being filled (and the
 * next, for a source row that straddles both). A larger size than the
 * image's is left to gdk-pixbuf, which scales the pixbuf up afterwards.
 *
 * Full-size loads are refused above ZORB_PIXBUF_MAX_PIXELS pixels (1 Gi
 * pixels: a 3 GiB RGB pixbuf; an A0 page scanned at 600 dpi has about
 * 0.56 Gi pixels), with a GError that says so. */
#define _GNU_SOURCE
#define GDK_PIXBUF_ENABLE_BACKEND
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib/gstdio.h>
#include <gmodule.h>

#include <errno.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include "zorbflt.h"
#include "zorbkern.h"

#define ZORB_PIXBUF_MAX_PIXELS ((guint64)1 << 30)
#define ZORB_HEADER_BYTES 24

/* Where a source row's pixels go in an output row: output column d
 * covers source columns [d * sourceWidth / width, (d + 1) * sourceWidth /
 * width), measured in units of 1/width of a pixel so that every weight is
 * a whole number: its first source pixel with weight firstWeight, its last
 * with lastWeight, the pixels between with weight width each. */
typedef struct {
    guint32 first, last;
    guint32 firstWeight, lastWeight;
} ColumnBox;

/* What becomes of the output rows: the pixbuf, and, when it is smaller
 * than the image, the weighted sums of 1-bits of the output row being
 * filled and of the one after it (a source row can straddle the two). */
typedef struct {
    GdkPixbuf *pixbuf;
    int sourceWidth, sourceHeight;
    int width, height;     /* of the pixbuf; at most the source's */
    ColumnBox *columns;
    guint64 *ones, *onesNext;
    int nextSourceRow;     /* the row the module delivers next */
    int row;               /* the output row being filled */
    gboolean havePalette;
    guint8 colours[2][3];  /* palette entries 0 and 1 */
} Scaler;

typedef enum { WAITING_FOR_HEADER, PREPARED, FAILED } LoadStage;

typedef struct {
    GdkPixbufModuleSizeFunc sizeFunc;
    GdkPixbufModulePreparedFunc preparedFunc;
    GdkPixbufModuleUpdatedFunc updatedFunc;
    gpointer userData;
    int fd;              /* the bytes received so far */
    gchar *name;         /* a name that hostOpen opens for them */
    gchar *temporaryPath;/* set when it is a temporary file to remove */
    guint64 received;
    LoadStage stage;
    GError *failure;     /* why the load failed, once it has */
    ImageInfo info;
    Scaler scaler;
} LoadContext;

/* ---- the bytes received so far ------------------------------------------ */

static gboolean openStore(LoadContext *load, GError **error) {
    load->fd = memfd_create("zorb-image", MFD_CLOEXEC);
    if (load->fd >= 0) {
        load->name = g_strdup_printf("/proc/self/fd/%d", load->fd);
        if (g_file_test(load->name, G_FILE_TEST_EXISTS))
            return TRUE;
        close(load->fd);
        g_clear_pointer(&load->name, g_free);
    }
    GError *tmpError = NULL;
    load->fd = g_file_open_tmp("zorb-XXXXXX.zorb", &load->temporaryPath, &tmpError);
    if (load->fd < 0) {
        g_set_error(error, G_FILE_ERROR, tmpError->code, "Cannot hold the ZORB image: %s", tmpError->message);
        g_error_free(tmpError);
        return FALSE;
    }
    load->name = g_strdup(load->temporaryPath);
    return TRUE;
}

static gboolean appendToStore(LoadContext *load, const guchar *bytes, gsize size, GError **error) {
    for (gsize done = 0; done < size;) {
        const ssize_t put = write(load->fd, bytes + done, size - done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0) {
            const int code = put < 0 ? errno : ENOSPC;
            g_set_error(error, G_FILE_ERROR, g_file_error_from_errno(code), "Cannot hold the ZORB image: %s",
                        g_strerror(code));
            return FALSE;
        }
        done += (gsize)put;
    }
    load->received += size;
    return TRUE;
}

static void closeStore(LoadContext *load) {
    if (load->fd >= 0)
        close(load->fd);
    load->fd = -1;
    if (load->temporaryPath)
        g_unlink(load->temporaryPath);
    g_clear_pointer(&load->temporaryPath, g_free);
    g_clear_pointer(&load->name, g_free);
}

/* ---- output rows ---------------------------------------------------------- */

static gboolean scaled(const Scaler *scaler) {
    return scaler->width != scaler->sourceWidth || scaler->height != scaler->sourceHeight;
}

static void startScaler(Scaler *scaler, GdkPixbuf *pixbuf, int sourceWidth, int sourceHeight) {
    scaler->pixbuf = pixbuf;
    scaler->sourceWidth = sourceWidth;
    scaler->sourceHeight = sourceHeight;
    scaler->width = gdk_pixbuf_get_width(pixbuf);
    scaler->height = gdk_pixbuf_get_height(pixbuf);
    scaler->nextSourceRow = 0;
    scaler->row = 0;
    scaler->havePalette = FALSE;
    static const guint8 blackOnWhite[2][3] = {{0, 0, 0}, {255, 255, 255}};
    memcpy(scaler->colours, blackOnWhite, sizeof blackOnWhite);
    if (!scaled(scaler))
        return;
    const guint64 width = (guint64)scaler->width, boxWidth = (guint64)sourceWidth;
    scaler->columns = g_new(ColumnBox, scaler->width);
    for (guint64 column = 0; column < width; ++column) {
        const guint64 from = column * boxWidth, to = from + boxWidth;
        ColumnBox *box = &scaler->columns[column];
        box->first = (guint32)(from / width);
        box->last = (guint32)((to - 1) / width);
        box->firstWeight = (guint32)(MIN(to, (box->first + 1) * width) - from);
        box->lastWeight = (guint32)(to - box->last * width);
    }
    scaler->ones = g_new0(guint64, scaler->width);
    scaler->onesNext = g_new0(guint64, scaler->width);
}

static void freeScaler(Scaler *scaler) {
    g_clear_pointer(&scaler->columns, g_free);
    g_clear_pointer(&scaler->ones, g_free);
    g_clear_pointer(&scaler->onesNext, g_free);
    g_clear_object(&scaler->pixbuf);
}

static unsigned bitAt(const guint8 *row, guint32 x) { return (row[x >> 3] >> (7 - (x & 7))) & 1; }

/* The 1-bits of pixels from up to, not including, to (from < to). */
static guint32 countOnes(const guint8 *row, guint32 from, guint32 to) {
    const guint32 first = from >> 3, last = (to - 1) >> 3;
    const unsigned head = 0xFFu >> (from & 7), tail = (0xFFu << (7 - ((to - 1) & 7))) & 0xFFu;
    if (first == last)
        return (guint32)__builtin_popcount(row[first] & head & tail);
    guint32 count = (guint32)__builtin_popcount(row[first] & head) + (guint32)__builtin_popcount(row[last] & tail);
    guint32 at = first + 1;
    for (; at + 8 <= last; at += 8) {
        guint64 word;
        memcpy(&word, row + at, sizeof word);
        count += (guint32)__builtin_popcountll(word);
    }
    for (; at < last; ++at)
        count += (guint32)__builtin_popcount(row[at]);
    return count;
}

/* The 1-bits of a source row in an output column's box, weighted. */
static guint64 boxOnes(const Scaler *scaler, const ColumnBox *box, const guint8 *row) {
    if (box->first == box->last)
        return bitAt(row, box->first) * (guint64)scaler->sourceWidth;
    guint64 ones = bitAt(row, box->first) * (guint64)box->firstWeight + bitAt(row, box->last) * (guint64)box->lastWeight;
    if (box->last > box->first + 1)
        ones += (guint64)countOnes(row, box->first + 1, box->last) * (guint64)scaler->width;
    return ones;
}

static guint8 *pixbufRow(const Scaler *scaler, int row) {
    return gdk_pixbuf_get_pixels(scaler->pixbuf) + (gsize)row * (gsize)gdk_pixbuf_get_rowstride(scaler->pixbuf);
}

/* Turns the sums of the current output row into its pixels: each box
 * weighs sourceWidth x sourceHeight units in all (at most 65535 squared,
 * so that times 255 fits 64 bits). */
static void finishRow(Scaler *scaler) {
    const guint64 total = (guint64)scaler->sourceWidth * (guint64)scaler->sourceHeight;
    guint8 *out = pixbufRow(scaler, scaler->row);
    for (int column = 0; column < scaler->width; ++column) {
        const guint64 ones = scaler->ones[column];
        for (int channel = 0; channel < 3; ++channel)
            out[3 * column + channel] = (guint8)((ones * scaler->colours[1][channel] +
                                                  (total - ones) * scaler->colours[0][channel] + total / 2) /
                                                 total);
    }
}

/* Takes one source row; returns the output row it completed, or -1.
 * Source row y covers [y * height, (y + 1) * height) and output row r
 * covers [r * sourceHeight, (r + 1) * sourceHeight), in units of
 * 1/height of a row; an output row is never shorter than a source row,
 * so a source row falls in at most two of them. */
static int takeSourceRow(Scaler *scaler, const guint8 *row) {
    const int sourceRow = scaler->nextSourceRow++;
    if (!scaled(scaler)) {
        guint8 *out = pixbufRow(scaler, sourceRow);
        for (int x = 0; x < scaler->width; ++x)
            memcpy(out + 3 * x, scaler->colours[bitAt(row, (guint32)x)], 3);
        return sourceRow;
    }
    const guint64 from = (guint64)sourceRow * (guint64)scaler->height, to = from + (guint64)scaler->height;
    const guint64 rowEnd = ((guint64)scaler->row + 1) * (guint64)scaler->sourceHeight;
    const guint64 weight = MIN(to, rowEnd) - from, weightNext = to > rowEnd ? to - rowEnd : 0;
    for (int column = 0; column < scaler->width; ++column) {
        const guint64 ones = boxOnes(scaler, &scaler->columns[column], row);
        scaler->ones[column] += ones * weight;
        scaler->onesNext[column] += ones * weightNext;
    }
    if (to < rowEnd)
        return -1;
    finishRow(scaler);
    guint64 *done = scaler->ones;
    scaler->ones = scaler->onesNext;
    scaler->onesNext = done;
    memset(scaler->onesNext, 0, sizeof *scaler->onesNext * (gsize)scaler->width);
    return scaler->row++;
}

/* ---- the module's row callback -------------------------------------------- */

/* The row callback's user value is 32 bits, too narrow for a pointer, so
 * it names an entry of this table; loads may run on several threads. */
static GMutex loadsLock;
static GHashTable *loads;
static guint32 lastLoadKey;

static guint32 addLoad(LoadContext *load) {
    g_mutex_lock(&loadsLock);
    if (loads == NULL)
        loads = g_hash_table_new(g_direct_hash, g_direct_equal);
    guint32 key;
    do
        key = ++lastLoadKey;
    while (key == 0 || g_hash_table_contains(loads, GUINT_TO_POINTER(key)));
    g_hash_table_insert(loads, GUINT_TO_POINTER(key), load);
    g_mutex_unlock(&loadsLock);
    return key;
}

static LoadContext *findLoad(guint32 key) {
    g_mutex_lock(&loadsLock);
    LoadContext *load = loads ? g_hash_table_lookup(loads, GUINT_TO_POINTER(key)) : NULL;
    g_mutex_unlock(&loadsLock);
    return load;
}

static void removeLoad(guint32 key) {
    g_mutex_lock(&loadsLock);
    g_hash_table_remove(loads, GUINT_TO_POINTER(key));
    g_mutex_unlock(&loadsLock);
}

static int32_t takeRow(ImageInfo *info, BitmapDesc *bitmap, uint8_t *row, uint32_t flags, int32_t rowIndex,
                       int32_t rowCount, uint32_t userData) {
    (void)info;
    (void)flags;
    (void)rowCount;
    LoadContext *load = findLoad(userData);
    if (load == NULL)
        return 0;
    Scaler *scaler = &load->scaler;
    /* Rows come in order, each once; anything else is not painted. */
    if (rowIndex != scaler->nextSourceRow || rowIndex >= scaler->sourceHeight)
        return 0;
    if (!scaler->havePalette) {
        guint8 entries[8];
        if (hostPaletteEntries(bitmap->palette, entries)) {
            memcpy(scaler->colours[0], entries, 3);
            memcpy(scaler->colours[1], entries + 4, 3);
        }
        scaler->havePalette = TRUE;
    }
    const int finished = takeSourceRow(scaler, row);
    if (finished >= 0 && load->updatedFunc)
        load->updatedFunc(scaler->pixbuf, 0, finished, scaler->width, 1, load->userData);
    return 1;
}

/* ---- the load ------------------------------------------------------------- */

static gboolean fail(LoadContext *load, GError **error, GError *failure) {
    load->stage = FAILED;
    if (load->failure == NULL)
        load->failure = failure;
    else
        g_error_free(failure);
    g_propagate_error(error, g_error_copy(load->failure));
    return FALSE;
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

/* The header is in: size, cap, the pixbuf and area-prepared. */
static gboolean prepare(LoadContext *load, GError **error) {
    const int32_t handle = hostOpen(load->name, HOST_ACCESS_READ_BINARY, HOST_PERMISSION_READ);
    InfoQuery query = {0, handle, &load->info};
    const int32_t recognised = handle >= 0 ? fltInfo(&query) : 0;
    if (handle >= 0)
        hostClose(handle);
    if (recognised != 1)
        return fail(load, error,
                    g_error_new_literal(GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_CORRUPT_IMAGE,
                                        "Not a ZORB image: the header is missing or damaged"));
    const int sourceWidth = load->info.width, sourceHeight = load->info.height;
    if (sourceWidth <= 0 || sourceHeight <= 0)
        return fail(load, error,
                    g_error_new(GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_CORRUPT_IMAGE,
                                "ZORB image of %dx%d pixels has no pixels", sourceWidth, sourceHeight));
    int width = sourceWidth, height = sourceHeight;
    if (load->sizeFunc) {
        load->sizeFunc(&width, &height, load->userData);
        if (width <= 0 || height <= 0)
            return fail(load, error,
                        g_error_new_literal(GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_FAILED,
                                            "ZORB image loading was cancelled"));
    }
    width = MIN(width, sourceWidth);
    height = MIN(height, sourceHeight);
    if ((guint64)width * (guint64)height > ZORB_PIXBUF_MAX_PIXELS)
        return fail(load, error,
                    g_error_new(GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY,
                                "ZORB image of %dx%d pixels is too large to load at full size "
                                "(the limit is %" G_GUINT64_FORMAT " pixels); load it at a smaller size",
                                sourceWidth, sourceHeight, (guint64)ZORB_PIXBUF_MAX_PIXELS));
    GdkPixbuf *pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
    if (pixbuf == NULL)
        return fail(load, error,
                    g_error_new(GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY,
                                "Not enough memory for a ZORB image of %dx%d pixels", width, height));
    /* Rows a damaged file never delivers stay white. */
    gdk_pixbuf_fill(pixbuf, 0xFFFFFFFF);
    startScaler(&load->scaler, pixbuf, sourceWidth, sourceHeight);
    load->stage = PREPARED;
    if (load->preparedFunc)
        load->preparedFunc(pixbuf, NULL, load->userData);
    return TRUE;
}

static gboolean decode(LoadContext *load, GError **error) {
    BitmapDesc bitmap;
    memset(&bitmap, 0, sizeof bitmap);
    bitmap.width = (uint32_t)load->info.width;
    bitmap.height = load->info.height;
    bitmap.bytesPerLine = (uint32_t)(((uint64_t)load->info.width + 31) / 32 * 4);
    LoadRequest request;
    memset(&request, 0, sizeof request);
    request.fileName = load->name;
    request.bitmap = &bitmap;
    request.rowCallback = takeRow;
    request.userData = addLoad(load);
    request.imageInfo = &load->info;
    const int32_t result = fltLoad(&request);
    removeLoad(request.userData);
    if (result != RESULT_OK)
        return fail(load, error,
                    g_error_new(GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_CORRUPT_IMAGE, "Cannot decode the ZORB image: %s",
                                resultText(result)));
    return TRUE;
}

static gpointer beginLoad(GdkPixbufModuleSizeFunc sizeFunc, GdkPixbufModulePreparedFunc preparedFunc,
                          GdkPixbufModuleUpdatedFunc updatedFunc, gpointer userData, GError **error) {
    LoadContext *load = g_new0(LoadContext, 1);
    load->sizeFunc = sizeFunc;
    load->preparedFunc = preparedFunc;
    load->updatedFunc = updatedFunc;
    load->userData = userData;
    load->fd = -1;
    if (!openStore(load, error)) {
        g_free(load);
        return NULL;
    }
    return load;
}

static gboolean loadIncrement(gpointer context, const guchar *buffer, guint size, GError **error) {
    LoadContext *load = context;
    if (load->stage == FAILED)
        return fail(load, error, g_error_copy(load->failure));
    GError *storeError = NULL;
    if (!appendToStore(load, buffer, size, &storeError))
        return fail(load, error, storeError);
    if (load->stage == WAITING_FOR_HEADER && load->received >= ZORB_HEADER_BYTES)
        return prepare(load, error);
    return TRUE;
}

static gboolean stopLoad(gpointer context, GError **error) {
    LoadContext *load = context;
    gboolean ok = FALSE;
    switch (load->stage) {
    case WAITING_FOR_HEADER:
        /* Fewer bytes than a header came. */
        fail(load, error,
             g_error_new_literal(GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_CORRUPT_IMAGE,
                                 "Not a ZORB image: the header is missing or damaged"));
        break;
    case PREPARED:
        ok = decode(load, error);
        break;
    case FAILED:
        fail(load, error, g_error_copy(load->failure));
        break;
    }
    closeStore(load);
    freeScaler(&load->scaler);
    if (load->failure)
        g_error_free(load->failure);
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
