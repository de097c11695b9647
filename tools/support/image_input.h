// The bytes of an image the tool reads: a buffer in memory, a regular file,
// or a stream (stdin, a pipe, a device). A stream is read only as far as
// its reader asks, so a header that promises little costs little, whatever
// the stream would go on to deliver.
#ifndef ZORB_TOOLS_IMAGE_INPUT_H
#define ZORB_TOOLS_IMAGE_INPUT_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "status.h"

namespace zorb::tool {

class ImageInput {
public:
    // The bytes stay owned by the caller and must outlive the input.
    static ImageInput ofBytes(const uint8_t *data, size_t size);
    // Opens a file for reading; "-" is stdin. A failure gives the system's reason.
    static Status open(const std::string &path, ImageInput &input);

    ImageInput() = default;
    ImageInput(ImageInput &&other) noexcept;
    ImageInput &operator=(ImageInput &&other) noexcept;
    ImageInput(const ImageInput &) = delete;
    ImageInput &operator=(const ImageInput &) = delete;
    ~ImageInput();

    // Up to count bytes; fewer only at the end of the input or on a read
    // error (then failed() tells).
    size_t read(uint8_t *out, size_t count);
    // The next byte, or -1 at the end.
    int get();
    int peek();
    // Copies up to count of the next bytes without consuming them (count is
    // at most 64); returns how many there are.
    size_t peekBytes(uint8_t *out, size_t count);

    // Whether the next read starts without waiting: the input is not a
    // stream, bytes are buffered, or the stream delivers bytes (or its
    // end) within milliseconds. For a look past an image at a stream
    // whose writer may keep it open without sending more.
    bool readyWithin(int milliseconds);

    // How many bytes are left to read, when the input knows it (a buffer or
    // a regular file); nothing for a stream.
    std::optional<uint64_t> remaining() const;

    // The whole input as one block, for readers that seek: a buffer as it
    // is, a regular file mapped, a stream copied into an unnamed temporary
    // file first. Only at the start of the input (nothing consumed but
    // peeked bytes).
    Status whole(const uint8_t *&data, size_t &size);

    bool failed() const { return !readError_.empty(); }
    const std::string &readError() const { return readError_; }

private:
    void release();
    bool fill(size_t wanted);

    // A buffer (and a mapped file) reads straight from memory.
    const uint8_t *memory_ = nullptr;
    size_t memorySize_ = 0;
    size_t memoryPos_ = 0;
    // A file or stream reads through a small buffer.
    int fd_ = -1;
    bool ownsFd_ = false;
    bool regular_ = false;
    uint64_t fileSize_ = 0;
    uint64_t consumed_ = 0;   // bytes of the file handed out so far
    std::vector<uint8_t> buffer_;
    size_t bufferPos_ = 0;
    bool atEnd_ = false;
    std::string readError_;
    // A mapping made by whole().
    void *mapping_ = nullptr;
    size_t mappingSize_ = 0;
};

} // namespace zorb::tool

#endif
