#include "g4_encoder.h"

#include <cstring>

#include "g4_fields.h"

namespace zorb::tool {

Status G4Encoder::begin(uint32_t width, uint32_t height) {
    tiff_.reset();
    if (width == 0 || height == 0)
        return Failure{"a page needs pixels (" + std::to_string(width) + "x" + std::to_string(height) + ")"};
    bytes_.clear();
    memory_ = TiffMemory::writing(bytes_);
    messages_ = {};
    tiff_ = openTiffMemory(memory_, "w", messages_.handlers());
    if (!tiff_)
        return Failure{messages_.reason("cannot start the G4 coder")};
    height_ = height, rows_ = 0;
    TIFF *tiff = tiff_.get();
    setG4PageFields(tiff, width, height);
    // libtiff's buffer of coded bytes would be the whole strip uncoded; a
    // small one is written out as it fills.
    if (!TIFFWriteBufferSetup(tiff, nullptr, 1 << 16))
        return Failure{messages_.reason("out of memory")};
    row_.assign((static_cast<size_t>(width) + 7) / 8, 0);
    return {};
}

Status G4Encoder::row(const uint8_t *bits) {
    if (!tiff_ || rows_ == height_)
        return Failure{"more rows than the page holds"};
    std::memcpy(row_.data(), bits, row_.size());
    if (TIFFWriteScanline(tiff_.get(), row_.data(), rows_, 0) != 1)
        return Failure{messages_.reason("cannot code row " + std::to_string(rows_))};
    ++rows_;
    return {};
}

Status G4Encoder::finish(std::vector<uint8_t> &g4) {
    if (!tiff_ || rows_ != height_)
        return Failure{"the page ended after " + std::to_string(rows_) + " of " + std::to_string(height_) + " rows"};
    // The one strip, once flushed, is the image's G4 data: it is cut out of
    // the file in place rather than read back.
    TIFF *tiff = tiff_.get();
    int failed = 0;
    const bool flushed = TIFFFlushData(tiff) == 1;
    const uint64_t offset = flushed ? TIFFGetStrileOffsetWithErr(tiff, 0, &failed) : 0;
    const uint64_t count = flushed && !failed ? TIFFGetStrileByteCountWithErr(tiff, 0, &failed) : 0;
    tiff_.reset();
    if (!flushed || failed || !messages_.text.empty() || count == 0 || offset > bytes_.size() ||
        count > bytes_.size() - offset) {
        return Failure{messages_.reason("cannot finish the G4 data")};
    }
    bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(offset));
    bytes_.resize(static_cast<size_t>(count));
    g4 = std::move(bytes_);
    bytes_ = {};
    row_ = {};
    return {};
}

} // namespace zorb::tool
