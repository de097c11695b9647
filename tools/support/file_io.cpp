/*
 * Moves whole contents between descriptors and memory, for files and for stdin. The read and write
 * loops retry calls that a signal interrupted and accept short transfers. stdinAsNamedFile passes
 * each chunk it reads through writeAll, while writeFileAtomically leaves everything to an
 * OutputFile, opened, written and then committed.
 */
#include "file_io.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "output_file.h"

namespace zorb::tool {

Status readWholeFile(const std::string &path, std::vector<uint8_t> &bytes) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return Failure{std::strerror(errno)};
    // Cleared only once the file is open, so a failed open leaves the caller's bytes as they were.
    bytes.clear();
    uint8_t chunk[1 << 16];
    for (;;) {
        ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            // close may change errno, so the reason is saved first.
            const int code = errno;
            ::close(fd);
            return Failure{std::strerror(code)};
        }
        if (got == 0)
            break;
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    ::close(fd);
    return {};
}

Status writeAll(int fd, const uint8_t *bytes, size_t size) {
    size_t done = 0;
    while (done < size) {
        const ssize_t put = ::write(fd, bytes + done, size - done);
        if (put < 0 && errno == EINTR)
            continue;
        // A write that returns 0 sets no errno; reporting it as a full device also keeps the loop
        // from spinning.
        if (put <= 0)
            return Failure{std::strerror(put < 0 ? errno : ENOSPC)};
        done += static_cast<size_t>(put);
    }
    return {};
}

Status writeFileAtomically(const std::string &path, const std::vector<uint8_t> &bytes) {
    OutputFile out;
    if (Status status = out.open(path); !status)
        return status;
    if (Status status = out.write(bytes.data(), bytes.size()); !status)
        return status;
    return out.commit();
}

Status stdinAsNamedFile(std::string &path) {
    const int fd = ::memfd_create("zorb-stdin", MFD_CLOEXEC);
    if (fd < 0)
        return Failure{std::strerror(errno)};
    // Chunk by chunk, so that stdin is held once, in the memory file.
    std::vector<uint8_t> chunk(1 << 16);
    for (;;) {
        const ssize_t got = ::read(STDIN_FILENO, chunk.data(), chunk.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            const int code = errno;
            ::close(fd);
            return Failure{std::strerror(code)};
        }
        if (got == 0)
            break;
        if (Status status = writeAll(fd, chunk.data(), static_cast<size_t>(got)); !status) {
            ::close(fd);
            return status;
        }
    }
    // The descriptor stays open on success because the path refers to it. Opening that path starts
    // reading at offset 0, although fd itself stands at the end.
    path = "/proc/self/fd/" + std::to_string(fd);
    return {};
}

} // namespace zorb::tool
