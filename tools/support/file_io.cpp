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

bool readWholeFile(const std::string &path, std::vector<uint8_t> &bytes, std::string &error) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    bytes.clear();
    uint8_t chunk[1 << 16];
    for (;;) {
        ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            error = std::strerror(errno);
            ::close(fd);
            return false;
        }
        if (got == 0)
            break;
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    ::close(fd);
    return true;
}

namespace {

// Writes every byte, through short writes and interruptions.
bool writeAll(int fd, const std::vector<uint8_t> &bytes, std::string &error) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (put < 0) {
            if (errno == EINTR)
                continue;
            error = std::strerror(errno);
            return false;
        }
        done += static_cast<size_t>(put);
    }
    return true;
}

} // namespace

bool writeFileAtomically(const std::string &path, const std::vector<uint8_t> &bytes, std::string &error) {
    OutputFile out;
    return out.open(path, error) && out.write(bytes.data(), bytes.size(), error) && out.commit(error);
}

bool stdinAsNamedFile(std::string &path, std::string &error) {
    const int fd = ::memfd_create("zorb-stdin", MFD_CLOEXEC);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    // Chunk by chunk, so that stdin is held once, in the memory file.
    std::vector<uint8_t> chunk(1 << 16);
    for (;;) {
        const ssize_t got = ::read(STDIN_FILENO, chunk.data(), chunk.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            error = std::strerror(errno);
            ::close(fd);
            return false;
        }
        if (got == 0)
            break;
        chunk.resize(static_cast<size_t>(got));
        if (!writeAll(fd, chunk, error)) {
            ::close(fd);
            return false;
        }
        chunk.resize(1 << 16);
    }
    path = "/proc/self/fd/" + std::to_string(fd);
    return true;
}

} // namespace zorb::tool
