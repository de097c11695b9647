/* Loads an image with gdk_pixbuf_new_from_file, as a GTK viewer does, and
 * writes it as a raw PBM, after checking that gdk_pixbuf_get_file_info
 * gives the same size; with a thread count, loads it that many times at
 * once and checks that every load gives the same pixels. A pixel that is
 * not pure black or white is an error. Exit: 0 done, 1 load error (the
 * GError's message on stderr), 2 usage, 3 unexpected pixels. */
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static GdkPixbuf *load(const char *path) {
    GError *error = NULL;
    GdkPixbuf *pixbuf = gdk_pixbuf_new_from_file(path, &error);
    if (pixbuf == NULL) {
        fprintf(stderr, "%s: %s\n", path, error ? error->message : "no pixbuf and no error");
        if (error)
            g_error_free(error);
        exit(1);
    }
    return pixbuf;
}

static gpointer loadInThread(gpointer path) { return load(path); }

static gboolean samePixels(GdkPixbuf *a, GdkPixbuf *b) {
    gsize lengthA, lengthB;
    const guint8 *pa = gdk_pixbuf_read_pixels(a), *pb = gdk_pixbuf_read_pixels(b);
    lengthA = gdk_pixbuf_get_byte_length(a);
    lengthB = gdk_pixbuf_get_byte_length(b);
    return lengthA == lengthB && memcmp(pa, pb, lengthA) == 0;
}

int main(int argc, char **argv) {
    if (argc != 3 && argc != 4) {
        fprintf(stderr, "usage: pixbuf_to_pbm IMAGE OUT.pbm [THREADS]\n");
        return 2;
    }
    GdkPixbuf *pixbuf = load(argv[1]);
    const int threads = argc == 4 ? atoi(argv[3]) : 0;
    GThread *pool[64];
    for (int t = 0; t < threads && t < 64; ++t)
        pool[t] = g_thread_new("load", loadInThread, argv[1]);
    for (int t = 0; t < threads && t < 64; ++t) {
        GdkPixbuf *other = g_thread_join(pool[t]);
        if (!samePixels(pixbuf, other)) {
            fprintf(stderr, "%s: loads in parallel differ\n", argv[1]);
            return 3;
        }
        g_object_unref(other);
    }
    const int width = gdk_pixbuf_get_width(pixbuf), height = gdk_pixbuf_get_height(pixbuf);
    /* What file managers ask for without decoding the whole image. */
    int infoWidth = 0, infoHeight = 0;
    if (gdk_pixbuf_get_file_info(argv[1], &infoWidth, &infoHeight) == NULL || infoWidth != width ||
        infoHeight != height) {
        fprintf(stderr, "%s: gdk_pixbuf_get_file_info says %dx%d, the image is %dx%d\n", argv[1], infoWidth,
                infoHeight, width, height);
        return 3;
    }
    const int channels = gdk_pixbuf_get_n_channels(pixbuf), stride = gdk_pixbuf_get_rowstride(pixbuf);
    const guint8 *pixels = gdk_pixbuf_read_pixels(pixbuf);
    FILE *out = fopen(argv[2], "wb");
    if (out == NULL) {
        perror(argv[2]);
        return 1;
    }
    fprintf(out, "P4\n%d %d\n", width, height);
    for (int y = 0; y < height; ++y) {
        unsigned char byte = 0;
        for (int x = 0; x < width; ++x) {
            const guint8 *p = pixels + (gsize)y * stride + (gsize)x * channels;
            const gboolean black = p[0] == 0 && p[1] == 0 && p[2] == 0;
            const gboolean white = p[0] == 255 && p[1] == 255 && p[2] == 255;
            if ((!black && !white) || (channels == 4 && p[3] != 255)) {
                fprintf(stderr, "%s: pixel %d,%d is %d,%d,%d\n", argv[1], x, y, p[0], p[1], p[2]);
                return 3;
            }
            if (black)
                byte |= (unsigned char)(0x80 >> (x & 7));
            if ((x & 7) == 7 || x == width - 1) {
                fputc(byte, out);
                byte = 0;
            }
        }
    }
    fclose(out);
    g_object_unref(pixbuf);
    return 0;
}
