/*
 * Reads the fixed-size header at the start of a file and picks out its raw fields, without judging
 * their values. readHeaderFields() gathers the bytes and the file's size, then leaves the decoding
 * to headerFieldsOf(), which also serves callers that hold the bytes already.
 */
#include "header_fields.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "file_header.h"

namespace zorb::tool {

HeaderFields headerFieldsOf(const uint8_t *header, uint64_t fileSize) {
    HeaderFields fields;
    fields.width = static_cast<uint16_t>(readLittleEndian16(header + HEADER_WIDTH_OFFSET));
    fields.height = static_cast<uint16_t>(readLittleEndian16(header + HEADER_HEIGHT_OFFSET));
    fields.kindByte = header[HEADER_KIND_OFFSET];
    fields.flagsByte = header[HEADER_FLAGS_OFFSET];
    fields.pairMode = static_cast<uint16_t>(readLittleEndian16(header + HEADER_PAIR_MODE_OFFSET));
    fields.fileSize = fileSize;
    return fields;
}

Status readHeaderFields(const std::string &path, HeaderFields &fields) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return Failure{std::strerror(errno)};
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        // The reason is taken before close(), which may overwrite errno.
        Failure failure{std::strerror(errno)};
        ::close(fd);
        return failure;
    }
    uint8_t header[HEADER_SIZE];
    size_t got = 0;
    // One pread() may deliver less than asked, so the loop goes on from offset got until the
    // header is full or the file ends.
    while (got < sizeof header) {
        const ssize_t n = ::pread(fd, header + got, sizeof header - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            Failure failure{std::strerror(errno)};
            ::close(fd);
            return failure;
        }
        if (n == 0)
            break;
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    if (got < sizeof header)
        return Failure{"shorter than a ZORB header (" + std::to_string(got) + " bytes)"};
    // fields is assigned only here, so a failure leaves the caller's values as they were.
    fields = headerFieldsOf(header, static_cast<uint64_t>(status.st_size));
    return {};
}

} // namespace zorb::tool
