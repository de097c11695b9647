/*
 * Buffers the bytes of one output and delivers them either straight to a descriptor or through a
 * temporary file that commit() renames into place. open() picks the route, and from then on an
 * empty temp_ marks the in-place one. write() fills buffer_ and flush() empties it to fd_, so
 * bytes can sit in memory until commit(). discard() is the way out shared by failures and the
 * destructor; it releases whatever commit() has not.
 */
#include "output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "file_io.h"
#include "interrupt_cleanup.h"

namespace zorb::tool {

namespace {

constexpr size_t BUFFER_BYTES = 1 << 16;

// Makes the rename durable; a directory that cannot be synced changes nothing.
void syncDirectoryOf(const std::string &path) {
    // A bare name such as "out.pdf" has an empty parent, which stands for the current directory.
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    const int fd = ::open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

Status followSymlinks(const std::string &path, std::string &target) {
    std::filesystem::path current = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat info {};
        // A failed lstat ends the chain too, so a name that does not exist yet becomes the target.
        if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
            target = current.string();
            return {};
        }
        // One byte more than the link's reported size: for a 10-byte link the buffer holds 11, and
        // a read that fills all 11 shows that the link grew in between. A reported size of 0 falls
        // back to 4096.
        std::string link(static_cast<size_t>(info.st_size > 0 ? info.st_size : 4096) + 1, '\0');
        const ssize_t length = ::readlink(current.c_str(), link.data(), link.size());
        if (length < 0 || static_cast<size_t>(length) >= link.size())
            return Failure{length < 0 ? std::strerror(errno) : "the symlink changed while it was read"};
        link.resize(static_cast<size_t>(length));
        const std::filesystem::path next = link;
        // A relative link counts from the directory of the link itself: "out/a" pointing to
        // "b.pdf" gives "out/b.pdf".
        current = next.is_absolute() || current.parent_path().empty() ? next : current.parent_path() / next;
    }
    return Failure{std::strerror(ELOOP)};
}

OutputFile::~OutputFile() { discard(); }

Status OutputFile::open(const std::string &path) {
    buffer_.resize(BUFFER_BYTES);
    if (path == "-") {
        fd_ = STDOUT_FILENO;
        isStdout_ = true;
        open_ = true;
        return {};
    }
    if (Status status = followSymlinks(path, target_); !status)
        return status;
    struct stat existing {};
    const bool exists = ::stat(target_.c_str(), &existing) == 0;
    if (exists && S_ISDIR(existing.st_mode))
        return Failure{std::strerror(EISDIR)};
    if (exists && !S_ISREG(existing.st_mode)) {
        // A device, FIFO or socket: written in place, never replaced.
        fd_ = ::open(target_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (fd_ < 0)
            return Failure{std::strerror(errno)};
        open_ = true;
        return {};
    }
    // A file the user may not write stays as it is, though its directory
    // would let a rename replace it.
    if (exists && ::faccessat(AT_FDCWD, target_.c_str(), W_OK, AT_EACCESS) != 0)
        return Failure{std::strerror(errno)};
    // A fresh name per write (threads of one process may write side by side);
    // O_EXCL never reuses an existing file.
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
        temp_ = target_;
        temp_.append(".tmp.").append(std::to_string(::getpid())).append(".").append(std::to_string(counter++));
        fd_ = ::open(temp_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        // Only a name already taken is worth another try with the next counter value.
        if (fd_ < 0 && errno != EEXIST)
            break;
    }
    if (fd_ < 0) {
        const int code = errno;
        // discard() unlinks temp_, and after EEXIST that name is somebody else's file.
        temp_.clear();
        return Failure{std::strerror(code)};
    }
    cleanupEntry_ = rememberTemporaryFile(temp_.c_str());
    open_ = true;
    if (exists) {
        // The owner first: a change of owner clears the set-id bits. Only
        // root can give the file its old owner; where even root cannot (a
        // file system without owners), it stays the writer's, as a new file.
        if (::geteuid() == 0) {
            const int ownerKept = ::fchown(fd_, existing.st_uid, existing.st_gid);
            static_cast<void>(ownerKept);
        }
        if (::fchmod(fd_, existing.st_mode & 07777) != 0) {
            Failure failure{std::strerror(errno)};
            discard();
            return failure;
        }
    }
    return {};
}

// open() does not come through here, so failed() stays false when the output could not be opened.
Status OutputFile::fail(const std::string &reason) {
    failed_ = true;
    return Failure{isStdout_ ? "cannot write to stdout: " + reason : reason};
}

Status OutputFile::write(const void *data, size_t size) {
    if (!open_)
        return fail("the output is not open");
    // Set even for an empty write: from here on seekableDescriptor() gives -1, so direct use of
    // the descriptor cannot mix with buffered bytes.
    wroteThrough_ = true;
    if (size == 0)
        return {};
    const auto *bytes = static_cast<const unsigned char *>(data);
    // With 60000 bytes held, 10000 more pass 65536: the 60000 are flushed first, which keeps the
    // order, and the 10000 are buffered. A piece of 70000 goes straight to the descriptor after
    // the flush.
    if (buffered_ + size > buffer_.size()) {
        if (Status status = flush(); !status)
            return status;
        if (size >= buffer_.size()) {
            if (Status status = writeAll(fd_, bytes, size); !status)
                return fail(status.reason());
            return {};
        }
    }
    std::memcpy(buffer_.data() + buffered_, bytes, size);
    buffered_ += size;
    return {};
}

int OutputFile::seekableDescriptor() const { return open_ && !temp_.empty() && !wroteThrough_ ? fd_ : -1; }

Status OutputFile::flush() {
    if (buffered_ != 0) {
        if (Status status = writeAll(fd_, buffer_.data(), buffered_); !status)
            return fail(status.reason());
    }
    buffered_ = 0;
    return {};
}

Status OutputFile::commit() {
    if (!open_)
        return fail("the output is not open");
    if (Status status = flush(); !status) {
        discard();
        return status;
    }
    if (temp_.empty()) {
        // In place: stdout stays open for whoever writes after us.
        const int fd = fd_;
        open_ = false;
        fd_ = -1;
        if (!isStdout_ && ::close(fd) != 0)
            return fail(std::strerror(errno));
        return {};
    }
    if (::fsync(fd_) != 0 || ::close(fd_) != 0) {
        const std::string reason = std::strerror(errno);
        fd_ = -1;
        discard();
        return fail(reason);
    }
    // The descriptor is closed already; discard() must not close a number that may have been
    // reused.
    fd_ = -1;
    if (::rename(temp_.c_str(), target_.c_str()) != 0) {
        const std::string reason = std::strerror(errno);
        discard();
        return fail(reason);
    }
    forgetTemporaryFile(cleanupEntry_);
    cleanupEntry_ = -1;
    // With temp_ empty, the destructor's discard() has nothing to unlink.
    temp_.clear();
    open_ = false;
    syncDirectoryOf(target_);
    return {};
}

// May run repeatedly, also after commit(), since each step resets the state it tests. Unlinking
// comes before forgetting, so a signal in between still finds the entry.
void OutputFile::discard() {
    if (fd_ >= 0 && !isStdout_)
        ::close(fd_);
    fd_ = -1;
    if (!temp_.empty()) {
        ::unlink(temp_.c_str());
        forgetTemporaryFile(cleanupEntry_);
        cleanupEntry_ = -1;
        temp_.clear();
    }
    open_ = false;
    buffered_ = 0;
}

} // namespace zorb::tool
