/*
 * Codes bilevel rows as Group 4 pages through libtiff, into a descriptor that is either the
 * output's own or a temporary file's. Calls come in order: beginImage, one writeRow per row of its
 * height, the same again for each further page, then finish. The first beginImage opens the file,
 * later ones write out the directory of the page before, and finish writes the last directory and
 * copies a temporary file to the output. The callbacks share State with the methods and keep the
 * file position and the first error there.
 */
#include "tiff_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <tiffio.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "g4_fields.h"

namespace zorb::tool {

// libtiff seeks back to write the directory, so it writes into a file of
// its own: the output itself when that is a fresh regular file, else an
// unnamed temporary file copied to the output at the end (stdout, a pipe,
// a device).
struct TiffWriter::State {
    ByteOutput *out = nullptr;
    int fd = -1;
    bool spooled = false; // fd is our temporary file, closed by us
    // The one file position that counts: pread and pwrite take it as an argument and leave the
    // descriptor's own offset alone.
    uint64_t pos = 0;
    std::string error; // libtiff's first error
    TIFF *tiff = nullptr;
    std::optional<Resolution> resolution;
    uint32_t pages = 1;      // the images the file takes
    uint32_t pagesBegun = 0;
    uint32_t height = 0;
    // Rows still due on the current page: 0 before the first page and again when a page is
    // complete.
    uint32_t rowsLeft = 0;
    std::vector<uint8_t> row; // libtiff takes rows it may write to
};

namespace {

using State = TiffWriter::State;

State &stateOf(thandle_t handle) { return *static_cast<State *>(handle); }

tmsize_t readProc(thandle_t handle, void *buffer, tmsize_t size) {
    State &state = stateOf(handle);
    const ssize_t got = ::pread(state.fd, buffer, static_cast<size_t>(size), static_cast<off_t>(state.pos));
    if (got < 0)
        return -1;
    state.pos += static_cast<uint64_t>(got);
    return got;
}

tmsize_t writeProc(thandle_t handle, void *buffer, tmsize_t size) {
    State &state = stateOf(handle);
    const auto *bytes = static_cast<const uint8_t *>(buffer);
    tmsize_t done = 0;
    while (done < size) {
        const ssize_t put = ::pwrite(state.fd, bytes + done, static_cast<size_t>(size - done),
                                     static_cast<off_t>(state.pos));
        // A signal that came before any byte was written is not a failure, so the same piece is
        // tried again.
        if (put < 0 && errno == EINTR)
            continue;
        // A write of 0 bytes would repeat for ever, so it counts as a full disk. The system's
        // reason is stored before libtiff reports its own error, because onError keeps an earlier
        // text.
        if (put <= 0) {
            if (state.error.empty())
                state.error = std::strerror(put < 0 ? errno : ENOSPC);
            return -1;
        }
        done += put;
        state.pos += static_cast<uint64_t>(put);
    }
    return size;
}

toff_t seekProc(thandle_t handle, toff_t offset, int whence) {
    State &state = stateOf(handle);
    int64_t base = 0;
    if (whence == SEEK_CUR) {
        base = static_cast<int64_t>(state.pos);
    } else if (whence == SEEK_END) {
        // The end is asked of the file each time, since writes move it.
        struct stat info {};
        if (::fstat(state.fd, &info) != 0)
            return static_cast<toff_t>(-1);
        base = info.st_size;
    }
    const int64_t target = base + static_cast<int64_t>(offset);
    if (target < 0)
        return static_cast<toff_t>(-1);
    state.pos = static_cast<uint64_t>(target);
    return state.pos;
}

// The descriptor stays open past TIFFClose: finish still has to read the temporary file back, and
// the destructor closes it.
int closeProc(thandle_t) { return 0; }

toff_t sizeProc(thandle_t handle) {
    struct stat info {};
    return ::fstat(stateOf(handle).fd, &info) == 0 ? static_cast<toff_t>(info.st_size) : 0;
}

// Offers no mapping, so libtiff reads through readProc.
int mapProc(thandle_t, void **, toff_t *) { return 0; }
void unmapProc(thandle_t, void *, toff_t) {}

int onError(TIFF *, void *userData, const char *, const char *format, va_list args) {
    auto *state = static_cast<State *>(userData);
    if (state->error.empty()) {
        char text[256];
        std::vsnprintf(text, sizeof text, format, args);
        state->error = text;
    }
    return 1;
}

int onWarning(TIFF *, void *, const char *, const char *, va_list) { return 1; }

// An unnamed file in the temporary directory: gone when it is closed,
// whatever happens to the process.
Status openSpool(int &fd) {
    const char *dir = std::getenv("TMPDIR");
    if (dir == nullptr || *dir == '\0')
        dir = "/tmp";
    // Not every file system supports O_TMPFILE. Where it fails, a named file is made and its name
    // removed at once; the open descriptor keeps the file usable.
    fd = ::open(dir, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) {
        std::string name = std::string(dir) + "/zorb-tiff-XXXXXX";
        fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd >= 0)
            ::unlink(name.c_str());
    }
    if (fd < 0)
        return Failure{std::string("cannot make a temporary file in ") + dir + ": " + std::strerror(errno)};
    return {};
}

std::string reason(const State &state, const char *fallback) {
    return "TIFF: " + (state.error.empty() ? std::string(fallback) : state.error);
}

} // namespace

TiffWriter::TiffWriter(ByteOutput &out, std::optional<Resolution> resolution, uint32_t pages)
    : state_(std::make_unique<State>()) {
    state_->out = &out;
    state_->resolution = resolution;
    state_->pages = std::max<uint32_t>(pages, 1);
}

TiffWriter::~TiffWriter() {
    // A handle is still open here when finish was not reached or refused the image. TIFFClose may
    // write through the callbacks, so it comes before the descriptor is closed.
    if (state_->tiff != nullptr)
        TIFFClose(state_->tiff);
    if (state_->spooled)
        ::close(state_->fd);
}

Status TiffWriter::beginImage(uint32_t width, uint32_t height) {
    State &state = *state_;
    if (state.pagesBegun == state.pages)
        return Failure{state.pages == 1
                           ? "this TIFF writer holds one image"
                           : "more pages than the TIFF was made for (" + std::to_string(state.pages) + ")"};
    const bool first = state.pagesBegun++ == 0;
    if (width == 0 || height == 0)
        return Failure{"a TIFF cannot hold an image without pixels (" + std::to_string(width) + "x" +
                       std::to_string(height) + ")"};
    if (!first) {
        // The page before is complete: its directory goes out, and libtiff
        // starts the next one.
        if (state.tiff == nullptr || state.rowsLeft != 0)
            return Failure{"the TIFF page before is missing rows"};
        // The handler may have recorded an error from an earlier call, so the stored text is
        // checked as well as the return value.
        if (!TIFFWriteDirectory(state.tiff) || !state.error.empty())
            return Failure{reason(state, "cannot write the directory")};
    } else {
        // A negative descriptor means that the output cannot be written at chosen positions, so a
        // temporary file takes its place. The output's own descriptor leaves spooled false, and
        // the destructor then does not close it.
        state.fd = state.out->seekableDescriptor();
        if (state.fd < 0) {
            if (Status status = openSpool(state.fd); !status)
                return status;
            state.spooled = true;
        }
        TIFFOpenOptions *options = TIFFOpenOptionsAlloc();
        TIFFOpenOptionsSetErrorHandlerExtR(options, onError, &state);
        TIFFOpenOptionsSetWarningHandlerExtR(options, onWarning, &state);
        state.tiff = TIFFClientOpenExt("output", "w", &state, readProc, writeProc, seekProc, closeProc, sizeProc,
                                       mapProc, unmapProc, options);
        TIFFOpenOptionsFree(options);
        if (state.tiff == nullptr)
            return Failure{reason(state, "cannot start the file")};
    }
    TIFF *tiff = state.tiff;
    // After TIFFWriteDirectory the new directory starts out empty, so every page sets its tags
    // again, before its first row is coded.
    setG4PageFields(tiff, width, height);
    TIFFSetField(tiff, TIFFTAG_SOFTWARE, "zorb");
    // pagesBegun already counts this page, hence the subtraction: the first of 3 pages is marked 0
    // of 3, the last 2 of 3.
    if (state.pages > 1) {
        TIFFSetField(tiff, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
        // PageNumber holds 16-bit numbers; later pages keep the last one.
        TIFFSetField(tiff, TIFFTAG_PAGENUMBER, static_cast<uint16_t>(std::min<uint32_t>(state.pagesBegun - 1, 65535)),
                     static_cast<uint16_t>(std::min<uint32_t>(state.pages, 65535)));
    }
    if (state.resolution) {
        TIFFSetField(tiff, TIFFTAG_XRESOLUTION, static_cast<float>(state.resolution->x));
        TIFFSetField(tiff, TIFFTAG_YRESOLUTION, static_cast<float>(state.resolution->y));
        TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    }
    // By default libtiff sizes its buffer of coded bytes to the whole strip
    // uncoded (512 MB for 65535 x 65535); a small one is written out as it
    // fills.
    if (!TIFFWriteBufferSetup(tiff, nullptr, 1 << 16))
        return Failure{reason(state, "out of memory")};
    // One bit per pixel, rounded up to whole bytes: a width of 10 takes 2 bytes. writeRow copies
    // this many bytes, so the caller's rows must be at least as long.
    state.row.assign((static_cast<size_t>(width) + 7) / 8, 0);
    state.height = height;
    state.rowsLeft = height;
    return {};
}

Status TiffWriter::writeRow(const uint8_t *row) {
    State &state = *state_;
    if (state.tiff == nullptr || state.rowsLeft == 0)
        return Failure{"more rows than the TIFF image holds"};
    // Rows are numbered from 0 at the top: with a height of 100 and 97 rows left, this is row 3.
    const uint32_t y = state.height - state.rowsLeft;
    std::memcpy(state.row.data(), row, state.row.size());
    if (TIFFWriteScanline(state.tiff, state.row.data(), y, 0) != 1)
        return Failure{reason(state, "cannot write a row")};
    // Counted down only after the row is written, so a failed row leaves the page incomplete and
    // finish refuses it.
    --state.rowsLeft;
    return {};
}

Status TiffWriter::finish() {
    State &state = *state_;
    if (state.tiff == nullptr || state.rowsLeft != 0)
        return Failure{"the TIFF image is missing rows"};
    // The pages already written state the total in their PageNumber, so a document short of pages
    // is refused.
    if (state.pagesBegun != state.pages)
        return Failure{"the TIFF has " + std::to_string(state.pagesBegun) + " of its " + std::to_string(state.pages) +
                       " pages"};
    const bool written = TIFFWriteDirectory(state.tiff) == 1;
    // Closed even when the directory failed, and cleared so that the destructor does not close it
    // twice. The error text is looked at afterwards, which takes in errors raised while closing.
    TIFFClose(state.tiff);
    state.tiff = nullptr;
    if (!written || !state.error.empty())
        return Failure{reason(state, "cannot write the directory")};
    if (!state.spooled)
        return {};
    // Copies the finished file to the output that takes bytes only in order.
    std::vector<uint8_t> chunk(1 << 16);
    for (uint64_t at = 0;;) {
        const ssize_t got = ::pread(state.fd, chunk.data(), chunk.size(), static_cast<off_t>(at));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return Failure{std::string("cannot read the temporary file: ") + std::strerror(errno)};
        if (got == 0)
            return {};
        if (Status status = state.out->write(chunk.data(), static_cast<size_t>(got)); !status)
            return status;
        // pread may return less than a full chunk, so the offset moves by what came; a read of 0
        // bytes is the end.
        at += static_cast<uint64_t>(got);
    }
}

} // namespace zorb::tool
