// fltInfo: recognises a ZORB file by its header and fills the ImageInfo.
#include <cstring>

#include "filter/file_header.h"
#include "zorbflt.h"
#include "zorbkern.h"

using namespace zorb;

extern "C" int32_t fltInfo(InfoQuery *query) {
    uint8_t header[HEADER_SIZE];
    (void)hostSeek(query->fileHandle, 0, HOST_SEEK_SET);
    // A count below 24 rejects the file before any header byte is looked at, so the uninitialised
    // array is never compared.
    if (hostRead(query->fileHandle, header, HEADER_SIZE) < HEADER_SIZE)
        return 0;
    if (std::memcmp(header, HEADER_MAGIC, sizeof HEADER_MAGIC) != 0)
        return 0;
    if (header[HEADER_KIND_OFFSET] != HEADER_KIND)
        return 0;

    // The record is first touched here, after all three checks, so a rejected file leaves it
    // unchanged.
    ImageInfo *info = query->imageInfo;
    info->formatCode = ZORB_FORMAT_CODE;
    info->width = static_cast<int32_t>(readLittleEndian16(header + HEADER_WIDTH_OFFSET));
    info->height = static_cast<int32_t>(readLittleEndian16(header + HEADER_HEIGHT_OFFSET));
    info->bitsPerPixel = 1;
    // Width 33 and height 10 give 8 bytes per row and 80 in all.
    info->imageSize = imageSizeFor(info->width, info->height, info->bitsPerPixel);
    info->layoutCode = layoutCodeFor(header[HEADER_FLAGS_OFFSET]);
    info->infoWordA = 0;
    // Copies 17 bytes, the terminating NUL included.
    std::memcpy(info->formatName, ZORB_FORMAT_NAME, sizeof ZORB_FORMAT_NAME);
    info->infoWordB = 1;
    return 1;
}
