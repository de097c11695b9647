// Where a writer's bytes go: a file being written (output_file.h) or a
// buffer in memory.
#ifndef ZORB_TOOLS_BYTE_OUTPUT_H
#define ZORB_TOOLS_BYTE_OUTPUT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "status.h"

namespace zorb::tool {

class ByteOutput {
public:
    virtual ~ByteOutput() = default;
    // Appends size bytes; fails with the reason when they cannot be written.
    virtual Status write(const void *data, size_t size) = 0;
    // A descriptor of a regular file that holds nothing yet, for writers
    // that must seek back (TIFF), or -1 when the output only takes bytes in
    // order. A writer that uses it writes nothing through write().
    virtual int seekableDescriptor() const { return -1; }
};

class VectorOutput final : public ByteOutput {
public:
    explicit VectorOutput(std::vector<uint8_t> &bytes) : bytes_(bytes) { bytes_.clear(); }
    Status write(const void *data, size_t size) override {
        const auto *begin = static_cast<const uint8_t *>(data);
        bytes_.insert(bytes_.end(), begin, begin + size);
        return {};
    }

private:
    std::vector<uint8_t> &bytes_;
};

} // namespace zorb::tool

#endif
