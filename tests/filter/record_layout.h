/* The byte offsets of the host records on x86-64, checked by a C and a C++
 * translation unit so that both languages see one layout. Included only by
 * the two layout checks. */
#ifndef ZORB_TESTS_RECORD_LAYOUT_H
#define ZORB_TESTS_RECORD_LAYOUT_H

#include <stddef.h>

#include "zorbflt.h"

#ifdef __cplusplus
/* Stops the build when a host record's field offset or size differs from the numbers below. The
   macro maps to the assertion keyword of the language being compiled, C or C++, and uses the text
   of the condition as its message. The comma inside offsetof is harmless to the macro because it
   sits within parentheses. On targets other than x86-64 nothing is checked. */
#define ZORB_LAYOUT_ASSERT(condition) static_assert(condition, #condition)
#else
#define ZORB_LAYOUT_ASSERT(condition) _Static_assert(condition, #condition)
#endif

#if defined(__x86_64__)
ZORB_LAYOUT_ASSERT(offsetof(ImageInfo, formatCode) == 0);
ZORB_LAYOUT_ASSERT(offsetof(ImageInfo, hostReserved0) == 4);
ZORB_LAYOUT_ASSERT(offsetof(ImageInfo, width) == 8);
ZORB_LAYOUT_ASSERT(offsetof(ImageInfo, height) == 12);
ZORB_LAYOUT_ASSERT(offsetof(ImageInfo, bitsPerPixel) == 16);
ZORB_LAYOUT_ASSERT(offsetof(ImageInfo, hostReserved1) == 20);
ZORB_LAYOUT_ASSERT(offsetof(ImageInfo, imageSize) == 24);
ZORB_LAYOUT_ASSERT(offsetof(ImageInfo, formatName) == 28);
/* The null pointer is never followed, since sizeof does not evaluate its operand. The 20 bytes
   from offset 28 end at 48, where layoutCode starts without a gap. */
ZORB_LAYOUT_ASSERT(sizeof(((ImageInfo *)0)->formatName) == 20);
ZORB_LAYOUT_ASSERT(offsetof(ImageInfo, layoutCode) == 48);
ZORB_LAYOUT_ASSERT(offsetof(ImageInfo, infoWordA) == 52);
ZORB_LAYOUT_ASSERT(offsetof(ImageInfo, infoWordB) == 56);
ZORB_LAYOUT_ASSERT(offsetof(ImageInfo, hostReserved2) == 60);
ZORB_LAYOUT_ASSERT(sizeof(ImageInfo) == 76);

ZORB_LAYOUT_ASSERT(offsetof(InfoQuery, hostReserved0) == 0);
ZORB_LAYOUT_ASSERT(offsetof(InfoQuery, fileHandle) == 4);
ZORB_LAYOUT_ASSERT(offsetof(InfoQuery, imageInfo) == 8);
ZORB_LAYOUT_ASSERT(sizeof(InfoQuery) == 16);

ZORB_LAYOUT_ASSERT(offsetof(BitmapDesc, hostReserved0) == 0);
ZORB_LAYOUT_ASSERT(offsetof(BitmapDesc, width) == 4);
ZORB_LAYOUT_ASSERT(offsetof(BitmapDesc, height) == 8);
ZORB_LAYOUT_ASSERT(offsetof(BitmapDesc, hostReserved1) == 12);
ZORB_LAYOUT_ASSERT(offsetof(BitmapDesc, bytesPerLine) == 16);
ZORB_LAYOUT_ASSERT(offsetof(BitmapDesc, hostReserved2) == 20);
ZORB_LAYOUT_ASSERT(offsetof(BitmapDesc, paletteParam) == 24);
ZORB_LAYOUT_ASSERT(offsetof(BitmapDesc, palette) == 28);
ZORB_LAYOUT_ASSERT(offsetof(BitmapDesc, layoutCode) == 32);
/* A pointer added to this record would raise its alignment to 8, and 36 is no multiple of that. */
ZORB_LAYOUT_ASSERT(sizeof(BitmapDesc) == 36);

ZORB_LAYOUT_ASSERT(offsetof(LoadRequest, fileName) == 0);
ZORB_LAYOUT_ASSERT(offsetof(LoadRequest, bitmap) == 8);
ZORB_LAYOUT_ASSERT(offsetof(LoadRequest, rowCallback) == 16);
ZORB_LAYOUT_ASSERT(offsetof(LoadRequest, userData) == 24);
/* These four bytes after userData bring the next pointer to offset 32, a multiple of 8, without
   hidden padding. */
ZORB_LAYOUT_ASSERT(offsetof(LoadRequest, hostReserved0) == 28);
ZORB_LAYOUT_ASSERT(offsetof(LoadRequest, imageInfo) == 32);
ZORB_LAYOUT_ASSERT(sizeof(LoadRequest) == 40);
#endif

#endif
