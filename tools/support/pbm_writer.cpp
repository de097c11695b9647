#include "pbm_writer.h"

namespace zorb::tool {

bool PbmWriter::beginImage(uint32_t width, uint32_t height, std::string &error) {
    if (begun_) {
        error = "a PBM file holds one image";
        return false;
    }
    begun_ = true;
    rowBytes_ = (static_cast<size_t>(width) + 7) / 8;
    rowsLeft_ = height;
    // P4 rows are whole bytes, pixel 0 in the high bit, 1 = black: ours.
    const std::string header = "P4\n" + std::to_string(width) + " " + std::to_string(height) + "\n";
    return out_.write(header.data(), header.size(), error);
}

bool PbmWriter::writeRow(const uint8_t *row, std::string &error) {
    if (rowsLeft_ == 0) {
        error = "more rows than the PBM image holds";
        return false;
    }
    --rowsLeft_;
    return out_.write(row, rowBytes_, error);
}

bool PbmWriter::finish(std::string &error) {
    if (!begun_ || rowsLeft_ != 0) {
        error = "the PBM image is missing rows";
        return false;
    }
    return true;
}

} // namespace zorb::tool
