/* Feeds an image to a GdkPixbufLoader in pieces of a given size, as a
 * viewer reading from the network does, optionally asking for a size in
 * size-prepared (gdk_pixbuf_loader_set_size, as thumbnailers do), and
 * checks what the loader made of it:
 *   - the pixbuf has the size asked for, and when that is no larger than
 *     the image, area-prepared came before the load was closed: gdk-pixbuf
 *     announces the loader's own pixbuf at once only when it needs no
 *     scaling, so the loader scaled the rows itself rather than leaving a
 *     full-size pixbuf for gdk-pixbuf to scale;
 *   - area-updated covered every row of it, inside its bounds;
 *   - every pixel is grey (the two colours are black and white);
 *   - with --expect PBM (the image as zorb decode gives it): every pixel is
 *     the PBM reduced by an exact-area box filter (each output pixel the
 *     mean of the source area it covers, pixels cut by its edges counting
 *     in proportion), rounded to a whole grey level; at the image's own
 *     size that is the PBM itself.
 * usage: pixbuf_feed IMAGE CHUNK [--size WxH] [--expect PBM]
 * Exit: 0 done, 1 load error (the GError's message on stderr), 2 usage,
 * 3 a check failed. */
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef struct {
    int askWidth, askHeight;   /* 0: no size asked for */
    int naturalWidth, naturalHeight;
    gboolean closing, preparedEarly;
    GdkPixbuf *prepared;
    gboolean *rowUpdated;
    gboolean outOfBounds;
} Watch;

static void onSizePrepared(GdkPixbufLoader *loader, int width, int height, gpointer data) {
    Watch *watch = data;
    watch->naturalWidth = width;
    watch->naturalHeight = height;
    if (watch->askWidth > 0)
        gdk_pixbuf_loader_set_size(loader, watch->askWidth, watch->askHeight);
}

static void onAreaPrepared(GdkPixbufLoader *loader, gpointer data) {
    Watch *watch = data;
    GdkPixbuf *pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    watch->preparedEarly = !watch->closing;
    watch->prepared = g_object_ref(pixbuf);
    watch->rowUpdated = g_new0(gboolean, gdk_pixbuf_get_height(pixbuf));
}

static void onAreaUpdated(GdkPixbufLoader *loader, int x, int y, int width, int height, gpointer data) {
    (void)loader;
    Watch *watch = data;
    if (watch->prepared == NULL || x < 0 || y < 0 || width <= 0 || height <= 0 ||
        x + width > gdk_pixbuf_get_width(watch->prepared) || y + height > gdk_pixbuf_get_height(watch->prepared)) {
        watch->outOfBounds = TRUE;
        return;
    }
    for (int row = y; row < y + height; ++row)
        watch->rowUpdated[row] = TRUE;
}

static void check(gboolean ok, const char *image, const char *what) {
    if (!ok) {
        fprintf(stderr, "%s: %s\n", image, what);
        exit(3);
    }
}

/* A raw PBM as 0/1 bytes (1 black), or NULL. */
static guint8 *readPbm(const char *path, int *width, int *height) {
    FILE *in = fopen(path, "rb");
    if (in == NULL || fscanf(in, "P4 %d %d", width, height) != 2 || fgetc(in) == EOF || *width <= 0 || *height <= 0)
        return NULL;
    const int bytesPerRow = (*width + 7) / 8;
    guint8 *pixels = g_malloc((gsize)*width * *height), *row = g_malloc(bytesPerRow);
    for (int y = 0; y < *height; ++y) {
        if (fread(row, 1, bytesPerRow, in) != (size_t)bytesPerRow)
            return NULL;
        for (int x = 0; x < *width; ++x)
            pixels[(gsize)y * *width + x] = (row[x >> 3] >> (7 - (x & 7))) & 1;
    }
    g_free(row);
    fclose(in);
    return pixels;
}

/* The grey level that the exact-area box filter gives each output pixel:
 * every source pixel counts in proportion to how much of it lies in the
 * output pixel's box. */
static double *boxReference(const guint8 *black, int sourceWidth, int sourceHeight, int width, int height) {
    double *whiteArea = g_new0(double, (gsize)width * height);
    const double boxWidth = (double)sourceWidth / width, boxHeight = (double)sourceHeight / height;
    for (int y = 0; y < sourceHeight; ++y) {
        for (int x = 0; x < sourceWidth; ++x) {
            if (black[(gsize)y * sourceWidth + x])
                continue;
            for (int row = (int)(y / boxHeight); row < height && row * boxHeight < y + 1; ++row) {
                const double wy = fmin(y + 1, (row + 1) * boxHeight) - fmax(y, row * boxHeight);
                for (int column = (int)(x / boxWidth); column < width && column * boxWidth < x + 1; ++column) {
                    const double wx = fmin(x + 1, (column + 1) * boxWidth) - fmax(x, column * boxWidth);
                    if (wx > 0 && wy > 0)
                        whiteArea[(gsize)row * width + column] += wx * wy;
                }
            }
        }
    }
    for (gsize i = 0; i < (gsize)width * height; ++i)
        whiteArea[i] = 255.0 * whiteArea[i] / (boxWidth * boxHeight);
    return whiteArea;
}

int main(int argc, char **argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: pixbuf_feed IMAGE CHUNK [--size WxH] [--expect PBM]\n");
        return 2;
    }
    const char *image = argv[1];
    const long chunk = atol(argv[2]);
    Watch watch = {0};
    const char *expect = NULL;
    for (int i = 3; i + 1 < argc; i += 2) {
        if (strcmp(argv[i], "--size") == 0 && sscanf(argv[i + 1], "%dx%d", &watch.askWidth, &watch.askHeight) == 2)
            continue;
        if (strcmp(argv[i], "--expect") == 0)
            expect = argv[i + 1];
        else {
            fprintf(stderr, "pixbuf_feed: unknown option %s\n", argv[i]);
            return 2;
        }
    }
    if (chunk <= 0 || (argc - 3) % 2 != 0) {
        fprintf(stderr, "pixbuf_feed: bad arguments\n");
        return 2;
    }

    gchar *bytes;
    gsize size;
    GError *error = NULL;
    if (!g_file_get_contents(image, &bytes, &size, &error)) {
        fprintf(stderr, "%s: %s\n", image, error->message);
        return 2;
    }
    /* By type: gdk-pixbuf then passes each piece on as it comes, where
     * sniffing the type would gather the first 4 KiB first. */
    GdkPixbufLoader *loader = gdk_pixbuf_loader_new_with_type("zorb", &error);
    if (loader == NULL) {
        fprintf(stderr, "%s: %s\n", image, error->message);
        return 2;
    }
    g_signal_connect(loader, "size-prepared", G_CALLBACK(onSizePrepared), &watch);
    g_signal_connect(loader, "area-prepared", G_CALLBACK(onAreaPrepared), &watch);
    g_signal_connect(loader, "area-updated", G_CALLBACK(onAreaUpdated), &watch);
    gboolean ok = TRUE;
    for (gsize done = 0; ok && done < size; done += (gsize)chunk)
        ok = gdk_pixbuf_loader_write(loader, (const guchar *)bytes + done, MIN((gsize)chunk, size - done), &error);
    watch.closing = TRUE;
    if (ok)
        ok = gdk_pixbuf_loader_close(loader, &error);
    else
        gdk_pixbuf_loader_close(loader, NULL);
    if (!ok) {
        fprintf(stderr, "%s: %s\n", image, error ? error->message : "a load error without a message");
        return 1;
    }

    check(watch.prepared != NULL, image, "no area-prepared");
    GdkPixbuf *pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    const int width = gdk_pixbuf_get_width(pixbuf), height = gdk_pixbuf_get_height(pixbuf);
    const int wantWidth = watch.askWidth > 0 ? watch.askWidth : watch.naturalWidth;
    const int wantHeight = watch.askWidth > 0 ? watch.askHeight : watch.naturalHeight;
    char what[200];
    snprintf(what, sizeof what, "asked for %dx%d of %dx%d, got %dx%d", wantWidth, wantHeight, watch.naturalWidth,
             watch.naturalHeight, width, height);
    check(width == wantWidth && height == wantHeight, image, what);
    if (wantWidth <= watch.naturalWidth && wantHeight <= watch.naturalHeight)
        check(watch.preparedEarly && watch.prepared == pixbuf, image,
              "area-prepared came only at the close, or for a pixbuf that gdk-pixbuf had to scale");
    check(!watch.outOfBounds, image, "area-updated outside the pixbuf");
    for (int row = 0; row < height; ++row)
        check(watch.rowUpdated[row], image, "a row of the pixbuf never came in area-updated");

    const int channels = gdk_pixbuf_get_n_channels(pixbuf), stride = gdk_pixbuf_get_rowstride(pixbuf);
    const guint8 *pixels = gdk_pixbuf_read_pixels(pixbuf);
    guint8 *grey = g_malloc((gsize)width * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const guint8 *p = pixels + (gsize)y * stride + (gsize)x * channels;
            check(p[0] == p[1] && p[1] == p[2], image, "a pixel is not grey");
            grey[(gsize)y * width + x] = p[0];
        }

    if (expect) {
        int sourceWidth, sourceHeight;
        guint8 *black = readPbm(expect, &sourceWidth, &sourceHeight);
        check(black != NULL, expect, "not a raw PBM");
        check(sourceWidth == watch.naturalWidth && sourceHeight == watch.naturalHeight, image,
              "the expected image has another size");
        double *reference = boxReference(black, sourceWidth, sourceHeight, width, height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const double want = reference[(gsize)y * width + x];
                if (fabs(grey[(gsize)y * width + x] - want) > 0.5 + 1e-6) {
                    fprintf(stderr, "%s at %dx%d: pixel %d,%d is %d, the box filter gives %.2f\n", image, width,
                            height, x, y, grey[(gsize)y * width + x], want);
                    return 3;
                }
            }
    }
    return 0;
}
