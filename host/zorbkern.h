/* zorbkern.h - the host kernel services that the filter module imports.
 *
 * A host application supplies these seven services (file, memory and
 * palette); libzorbkern.so is a stand-in for them over POSIX. The module
 * links against the names only, so a host or a test can put its own
 * kernel in place of the stand-in.
 */
#ifndef ZORBKERN_H
#define ZORBKERN_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define ZORBKERN_EXPORT __attribute__((visibility("default")))
#else
#define ZORBKERN_EXPORT
#endif

/* The only access and permission values that hostOpen accepts: untranslated
 * read-only access with read permission. */
#define HOST_ACCESS_READ_BINARY 0x8000
#define HOST_PERMISSION_READ 0x100

/* Origins for hostSeek. */
#define HOST_SEEK_SET 0
#define HOST_SEEK_CUR 1
#define HOST_SEEK_END 2

/* Opens an existing file for reading; a negative result means failure. */
ZORBKERN_EXPORT int32_t hostOpen(const char *name, int32_t access,
                                 int32_t permission);
/* Reads up to count bytes; returns the count read, 0 at the end, -1 on error. */
ZORBKERN_EXPORT int32_t hostRead(int32_t handle, void *buffer, int32_t count);
/* Moves the file position; returns the new position or -1. */
ZORBKERN_EXPORT int32_t hostSeek(int32_t handle, int32_t offset,
                                 int32_t origin);
/* Closes a handle from hostOpen; 0 on success, -1 on error. */
ZORBKERN_EXPORT int32_t hostClose(int32_t handle);
/* Allocates size bytes (contents undefined); null on failure. */
ZORBKERN_EXPORT void *hostAlloc(uint32_t size);
/* Releases a block from hostAlloc. */
ZORBKERN_EXPORT void hostFree(void *block);
/* Makes a palette from two 4-byte entries (three colour bytes and a 0). */
ZORBKERN_EXPORT uint32_t hostCreatePalette(const uint8_t *entries,
                                           uint32_t paletteParam);

/* Not imported by the module: lets a host read a palette's two entries
 * back. Copies 8 bytes to entries and returns 1, or returns 0 when the
 * value is not a palette of this kernel. */
ZORBKERN_EXPORT int32_t hostPaletteEntries(uint32_t palette,
                                           uint8_t *entries);

#ifdef __cplusplus
}
#endif

#endif
