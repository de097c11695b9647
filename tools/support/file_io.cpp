#include "file_io.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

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
    // A fresh name per write (threads of one process may write side by side);
    // O_EXCL never reuses an existing file, and the mode follows the umask.
    static std::atomic<unsigned> counter{0};
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = path + ".tmp." + std::to_string(::getpid()) + "." + std::to_string(counter++);
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    if (!writeAll(fd, bytes, error)) {
        ::close(fd);
        ::unlink(temp.c_str());
        return false;
    }
    if (::close(fd) != 0 || ::rename(temp.c_str(), path.c_str()) != 0) {
        error = std::strerror(errno);
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

bool stdinAsNamedFile(std::string &path, std::string &error) {
    std::vector<uint8_t> bytes;
    if (!readWholeFile("/dev/stdin", bytes, error))
        return false;
    const int fd = ::memfd_create("zorb-stdin", MFD_CLOEXEC);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    if (!writeAll(fd, bytes, error)) {
        ::close(fd);
        return false;
    }
    path = "/proc/self/fd/" + std::to_string(fd);
    return true;
}

} // namespace zorb::tool
