/* A host of the ZORB filter module: decodes FILE and writes it to stdout
 * as a PBM image. Build: cc host_example.c $(pkg-config --cflags --libs zorb) */
#include <stdio.h>
#include <zorbflt.h>
#include <zorbkern.h>

static int32_t writeRow(ImageInfo *info, BitmapDesc *bitmap, uint8_t *row, uint32_t flags,
                        int32_t index, int32_t count, uint32_t userData) {
    uint8_t colours[8]; /* palette entries 0 and 1; when entry 0 is black, 0-bits are black */
    int invert = hostPaletteEntries(bitmap->palette, colours) && colours[0] == 0;
    uint32_t bytes = (bitmap->width + 7) / 8, tail = bitmap->width % 8;
    for (uint32_t i = 0; i < bytes; ++i) {
        uint8_t byte = invert ? ~row[i] : row[i];
        putchar(i + 1 == bytes && tail ? byte & (0xFF00 >> tail) : byte);
    }
    return 1;
}

int main(int argc, char **argv) {
    ImageInfo info = {0};
    int32_t file = argc == 2 ? hostOpen(argv[1], HOST_ACCESS_READ_BINARY, HOST_PERMISSION_READ) : -1;
    InfoQuery query = {0, file, &info};
    if (file < 0 || fltInfo(&query) != 1) {
        fprintf(stderr, "usage: host_example FILE.zorb (an existing ZORB file)\n");
        return 1;
    }
    hostClose(file);
    BitmapDesc bitmap = {0};
    bitmap.width = info.width;
    bitmap.height = info.height;
    bitmap.bytesPerLine = (info.width + 31) / 32 * 4; /* rows padded to 4 bytes */
    LoadRequest request = {argv[1], &bitmap, writeRow, 0, 0, &info};
    printf("P4\n%d %d\n", info.width, info.height);
    return fltLoad(&request) == RESULT_OK ? 0 : 1;
}
