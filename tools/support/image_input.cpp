/*
 * Serves bytes from memory or from a descriptor behind one reading interface. Without a
 * descriptor, or once whole() has made a mapping, reads advance memoryPos_ through memory_;
 * otherwise they drain buffer_ and refill it from fd_. Peeking fills the buffer but leaves
 * bufferPos_ and consumed_ alone, which is why whole() still works after a peek but not after a
 * read. The end of the input and a read error both set atEnd_, and readError_ tells them apart.
 * The object owns its mapping and any descriptor it opened, but not stdin.
 */
#include "image_input.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "file_io.h"

namespace zorb::tool {

namespace {

// Both the usual size of a refill and the point from which read() bypasses the buffer.
constexpr size_t BUFFER_SIZE = size_t{1} << 16;

// Reads up to count bytes, through interruptions; -1 on an error.
ssize_t readSome(int fd, uint8_t *out, size_t count) {
    for (;;) {
        const ssize_t got = ::read(fd, out, count);
        if (got >= 0 || errno != EINTR)
            return got;
    }
}

// A file that disappears with its descriptor, on disk when the system
// allows (TMPDIR, else /tmp), else in memory.
int unnamedTemporaryFile() {
    const char *dir = std::getenv("TMPDIR");
    // O_TMPFILE makes a file without a name, so nothing needs deleting later. Not every file
    // system supports it, hence the fallback to memory.
    int fd = ::open(dir != nullptr && *dir != '\0' ? dir : "/tmp", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0)
        fd = ::memfd_create("zorb-input", MFD_CLOEXEC);
    return fd;
}

} // namespace

ImageInput ImageInput::ofBytes(const uint8_t *data, size_t size) {
    ImageInput input;
    input.memory_ = size > 0 ? data : nullptr;
    input.memorySize_ = size;
    return input;
}

Status ImageInput::open(const std::string &path, ImageInput &input) {
    // Assigning an empty input releases whatever descriptor or mapping the caller's object still
    // held.
    input = ImageInput();
    int fd = path == "-" ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return Failure{std::strerror(errno)};
    // Stored before the checks below, so that resetting input on a failure also closes the
    // descriptor.
    input.fd_ = fd;
    input.ownsFd_ = path != "-";
    struct stat info;
    if (::fstat(fd, &info) != 0) {
        Failure failure{std::strerror(errno)};
        input = ImageInput();
        return failure;
    }
    // Opening a directory for reading succeeds and only the read would fail, so it is turned away
    // here with the same reason.
    if (S_ISDIR(info.st_mode)) {
        Failure failure{std::strerror(EISDIR)};
        input = ImageInput();
        return failure;
    }
    input.regular_ = S_ISREG(info.st_mode);
    input.fileSize_ = input.regular_ ? static_cast<uint64_t>(info.st_size) : 0;
    // Stdin may be a file some way in already; what is left is what counts.
    if (input.regular_ && !input.ownsFd_) {
        // With stdin 300 bytes into a file of 1000, 700 are left; a position past the end leaves
        // 0.
        const off_t at = ::lseek(fd, 0, SEEK_CUR);
        if (at > 0)
            input.fileSize_ = at < info.st_size ? static_cast<uint64_t>(info.st_size - at) : 0;
    }
    input.buffer_.reserve(BUFFER_SIZE);
    return {};
}

// The member initialisers run first, so the release() inside the assignment finds no descriptor
// and no mapping to let go.
ImageInput::ImageInput(ImageInput &&other) noexcept { *this = std::move(other); }

ImageInput &ImageInput::operator=(ImageInput &&other) noexcept {
    if (this != &other) {
        release();
        memory_ = other.memory_;
        memorySize_ = other.memorySize_;
        memoryPos_ = other.memoryPos_;
        fd_ = other.fd_;
        ownsFd_ = other.ownsFd_;
        regular_ = other.regular_;
        fileSize_ = other.fileSize_;
        consumed_ = other.consumed_;
        buffer_ = std::move(other.buffer_);
        bufferPos_ = other.bufferPos_;
        atEnd_ = other.atEnd_;
        readError_ = std::move(other.readError_);
        mapping_ = other.mapping_;
        mappingSize_ = other.mappingSize_;
        // The source gives up the descriptor and the mapping, or both objects would release them.
        // With no descriptor and no memory it then reads as an empty buffer.
        other.fd_ = -1;
        other.ownsFd_ = false;
        other.mapping_ = nullptr;
        other.memory_ = nullptr;
        other.memorySize_ = other.memoryPos_ = 0;
    }
    return *this;
}

ImageInput::~ImageInput() { release(); }

// memory_ may still point into the unmapped block afterwards, so the object has to be destroyed or
// overwritten next, as both callers do.
void ImageInput::release() {
    if (mapping_ != nullptr)
        ::munmap(mapping_, mappingSize_);
    mapping_ = nullptr;
    if (ownsFd_ && fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    ownsFd_ = false;
}

// Makes at least wanted unread bytes available from bufferPos_ on. False means the input ended or
// failed first; the bytes that did arrive stay in the buffer.
bool ImageInput::fill(size_t wanted) {
    size_t have = buffer_.size() - bufferPos_;
    if (have >= wanted)
        return true;
    if (bufferPos_ > 0) {
        // With the unread bytes moved to the front, buffer_.size() alone says how many there are.
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(bufferPos_));
        bufferPos_ = 0;
    }
    while (!atEnd_ && buffer_.size() < wanted) {
        const size_t old = buffer_.size();
        // The buffer is stretched to give the read room, then cut back to what came. The old size
        // is below wanted here, so the read never asks for 0 bytes and a result of 0 really means
        // the end.
        buffer_.resize(std::max(BUFFER_SIZE, wanted));
        const ssize_t got = readSome(fd_, buffer_.data() + old, buffer_.size() - old);
        buffer_.resize(old + static_cast<size_t>(std::max<ssize_t>(got, 0)));
        if (got < 0)
            readError_ = std::strerror(errno);
        if (got <= 0)
            atEnd_ = true;
    }
    return buffer_.size() >= wanted;
}

size_t ImageInput::read(uint8_t *out, size_t count) {
    if (fd_ < 0 || mapping_ != nullptr) {
        const size_t n = std::min(count, memorySize_ - memoryPos_);
        if (n > 0)
            std::memcpy(out, memory_ + memoryPos_, n);
        memoryPos_ += n;
        return n;
    }
    // Buffered bytes come first to keep the order. If they don't suffice, the buffer is empty when
    // the loop starts, so a direct read can't overtake any. For 100000 bytes with 10 buffered,
    // 99990 are left and the first read goes straight to out.
    size_t done = std::min(count, buffer_.size() - bufferPos_);
    if (done > 0)
        std::memcpy(out, buffer_.data() + bufferPos_, done);
    bufferPos_ += done;
    // Large reads go straight to the caller; small ones through the buffer.
    while (done < count && !atEnd_) {
        if (count - done >= BUFFER_SIZE) {
            const ssize_t got = readSome(fd_, out + done, count - done);
            if (got < 0)
                readError_ = std::strerror(errno);
            if (got <= 0)
                atEnd_ = true;
            else
                done += static_cast<size_t>(got);
        } else {
            // The result can be ignored: n is what is really there, and 0 means the end or an
            // error.
            fill(count - done);
            const size_t n = std::min(count - done, buffer_.size() - bufferPos_);
            std::memcpy(out + done, buffer_.data() + bufferPos_, n);
            bufferPos_ += n;
            done += n;
            if (n == 0)
                break;
        }
    }
    // Counts bytes handed out, not bytes fetched, so remaining() still includes those waiting in
    // the buffer.
    consumed_ += done;
    return done;
}

int ImageInput::get() {
    if (fd_ < 0 || mapping_ != nullptr)
        return memoryPos_ < memorySize_ ? memory_[memoryPos_++] : -1;
    if (bufferPos_ == buffer_.size() && !fill(1))
        return -1;
    ++consumed_;
    return buffer_[bufferPos_++];
}

int ImageInput::peek() {
    if (fd_ < 0 || mapping_ != nullptr)
        return memoryPos_ < memorySize_ ? memory_[memoryPos_] : -1;
    if (bufferPos_ == buffer_.size() && !fill(1))
        return -1;
    return buffer_[bufferPos_];
}

size_t ImageInput::peekBytes(uint8_t *out, size_t count) {
    count = std::min<size_t>(count, 64);
    if (fd_ < 0 || mapping_ != nullptr) {
        const size_t n = std::min(count, memorySize_ - memoryPos_);
        if (n > 0)
            std::memcpy(out, memory_ + memoryPos_, n);
        return n;
    }
    // Near the end fewer bytes may be there, which the count below allows for.
    fill(count);
    const size_t n = std::min(count, buffer_.size() - bufferPos_);
    std::memcpy(out, buffer_.data() + bufferPos_, n);
    return n;
}

bool ImageInput::readyWithin(int milliseconds) {
    // After the end or an error, read() returns without touching the descriptor, so that counts as
    // ready too.
    if (fd_ < 0 || mapping_ != nullptr || regular_ || atEnd_ || bufferPos_ < buffer_.size())
        return true;
    pollfd wanted{fd_, POLLIN, 0};
    int ready = 0;
    do {
        ready = ::poll(&wanted, 1, milliseconds);
    } while (ready < 0 && errno == EINTR);
    return ready != 0; // an error is for the read to report
}

std::optional<uint64_t> ImageInput::remaining() const {
    if (fd_ < 0 || mapping_ != nullptr)
        return memorySize_ - memoryPos_;
    if (!regular_)
        return std::nullopt;
    // A file that grew after it was opened can hand out more than fileSize_, and the unsigned
    // subtraction would then wrap around.
    return consumed_ < fileSize_ ? fileSize_ - consumed_ : 0;
}

Status ImageInput::whole(const uint8_t *&data, size_t &size) {
    if (fd_ < 0 || mapping_ != nullptr) {
        data = memory_;
        size = memorySize_;
        return {};
    }
    if (consumed_ != 0)
        return Failure{"the input was read in part already"};
    int source = fd_;
    uint64_t length = fileSize_;
    int temporary = -1;
    if (!regular_ || !ownsFd_) {
        // A stream (or stdin, which may sit some way into a file) is copied
        // first: a reader that seeks needs all of it, and on disk it costs
        // no memory.
        temporary = unnamedTemporaryFile();
        if (temporary < 0)
            return Failure{std::strerror(errno)};
        // Peeked bytes have already left the descriptor, so they must go into the copy ahead of
        // the rest.
        Status copied = writeAll(temporary, buffer_.data() + bufferPos_, buffer_.size() - bufferPos_);
        length = buffer_.size() - bufferPos_;
        std::vector<uint8_t> chunk(BUFFER_SIZE);
        while (copied && !atEnd_) {
            const ssize_t got = readSome(fd_, chunk.data(), chunk.size());
            if (got < 0) {
                Failure failure{std::strerror(errno)};
                ::close(temporary);
                return failure;
            }
            if (got == 0)
                break;
            copied = writeAll(temporary, chunk.data(), static_cast<size_t>(got));
            length += static_cast<uint64_t>(got);
        }
        if (!copied) {
            ::close(temporary);
            return copied;
        }
        source = temporary;
    }
    void *mapped = nullptr;
    // mmap() refuses a length of 0, so an empty input yields a null pointer and size 0.
    if (length > 0) {
        mapped = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE, source, 0);
        if (mapped == MAP_FAILED) {
            Failure failure{std::strerror(errno)};
            if (temporary >= 0)
                ::close(temporary);
            return failure;
        }
    }
    if (temporary >= 0)
        ::close(temporary); // the mapping keeps the file alive
    // Reads now come from the mapping, starting at 0, so peeked bytes are delivered again; the
    // buffer's copy of them is dropped.
    buffer_.clear();
    buffer_.shrink_to_fit();
    bufferPos_ = 0;
    mapping_ = mapped;
    mappingSize_ = length;
    memory_ = static_cast<const uint8_t *>(mapped);
    memorySize_ = length;
    memoryPos_ = 0;
    data = memory_;
    size = memorySize_;
    return {};
}

} // namespace zorb::tool
