/* zorbflt.h - the public interface of the ZORB format filter module.
 *
 * A host includes this one header. It loads libzorbflt.so at run time,
 * looks up fltInfo and fltLoad by name and exchanges the records below
 * with them. The module gets file, memory and palette services from the
 * host's kernel library (see zorbkern.h).
 *
 * The records mirror the host's own layouts: the module reads and writes
 * only the named fields; the reserved members stand for host fields that
 * lie between them and are never touched.
 */
#ifndef ZORBFLT_H
#define ZORBFLT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Result codes of fltLoad. */
enum {
    RESULT_OK = 1,            /* every line pair was decoded */
    RESULT_INVALID_DATA = 0,  /* the bitstream holds an invalid symbol */
    RESULT_NO_MEMORY = -1,    /* a hostAlloc failed */
    RESULT_READ_FAILED = -7,  /* the file header could not be read again */
    RESULT_OPEN_FAILED = -14  /* hostOpen gave a negative handle */
};

/* Row flags handed to the RowCallback; 1 and 2 are always set. */
enum {
    ROW_ALWAYS = 3,
    ROW_FIRST = 4, /* row index 0 */
    ROW_LAST = 8   /* row index + 1 equals the ImageInfo height */
};

/* Format number and name that fltInfo reports. */
#define ZORB_FORMAT_CODE 31
#define ZORB_FORMAT_NAME "ZORB Proprietary"

/* The host's image information record, filled by fltInfo. */
typedef struct ImageInfo {
    int32_t formatCode;       /* 31 */
    int32_t hostReserved0;    /* host field, left alone */
    int32_t width;            /* header width */
    int32_t height;           /* header height */
    int32_t bitsPerPixel;     /* 1 */
    int32_t hostReserved1;    /* host field, left alone */
    int32_t imageSize;        /* rows padded to 4 bytes, times height */
    char formatName[20];      /* "ZORB Proprietary", NUL-terminated */
    int32_t layoutCode;       /* 2 or 0, from flagsByte bits 4-5 */
    int32_t infoWordA;        /* 0 */
    int32_t infoWordB;        /* 1 */
    int32_t hostReserved2[4]; /* host fields after infoWordB, left alone */
} ImageInfo;

/* The argument of fltInfo. */
typedef struct InfoQuery {
    int32_t hostReserved0; /* host field, not used */
    int32_t fileHandle;    /* file opened by the host; never closed here */
    ImageInfo *imageInfo;  /* the record to fill */
} InfoQuery;

/* The host's descriptor of the bitmap that receives the image. */
typedef struct BitmapDesc {
    int32_t hostReserved0;  /* host field */
    uint32_t width;         /* pixels per row */
    int32_t height;         /* rows the host accepts */
    int32_t hostReserved1;  /* host field */
    uint32_t bytesPerLine;  /* byte length of one row */
    int32_t hostReserved2;  /* host field */
    uint32_t paletteParam;  /* passed unchanged to hostCreatePalette */
    uint32_t palette;       /* written: the hostCreatePalette result */
    int32_t layoutCode;     /* written: 2 or 0 */
} BitmapDesc;

/* Called once per row, top row first. The row buffer belongs to the
 * module: copy what you keep before returning. The result is ignored. */
typedef int32_t (*RowCallback)(ImageInfo *imageInfo, BitmapDesc *bitmap,
                               uint8_t *row, uint32_t flags, int32_t rowIndex,
                               int32_t rowCount, uint32_t userData);

/* The argument of fltLoad. */
typedef struct LoadRequest {
    const char *fileName;    /* handed to hostOpen unchanged */
    BitmapDesc *bitmap;      /* set up by the host from the ImageInfo */
    RowCallback rowCallback; /* receives the rows */
    uint32_t userData;       /* last argument of every RowCallback call */
    int32_t hostReserved0;   /* host field, not used */
    ImageInfo *imageInfo;    /* the record that fltInfo filled */
} LoadRequest;

#if defined(__GNUC__)
#define ZORBFLT_EXPORT __attribute__((visibility("default")))
#else
#define ZORBFLT_EXPORT
#endif

/* 1 when the open file is a ZORB file and imageInfo was filled, else 0. */
ZORBFLT_EXPORT int32_t fltInfo(InfoQuery *query);

/* Decodes the named file and delivers its rows; returns a RESULT_ code. */
ZORBFLT_EXPORT int32_t fltLoad(LoadRequest *request);

/* Library entry point; returns 1 and does nothing else. */
ZORBFLT_EXPORT int32_t DllMain(void *module, uint32_t reason, void *reserved);

/* Function pointer types for hosts that look the entry points up. */
typedef int32_t (*FltInfoFn)(InfoQuery *query);
typedef int32_t (*FltLoadFn)(LoadRequest *request);

#ifdef __cplusplus
}
#endif

#endif
