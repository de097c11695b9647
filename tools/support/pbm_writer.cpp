/*
 * Writes the P4 header and then each row's bytes unchanged, counting down so that surplus or
 * missing rows fail. The order is beginImage once, writeRow for each row, then finish, which only
 * checks the count.
 */
#include "pbm_writer.h"

namespace zorb::tool {

Status PbmWriter::beginImage(uint32_t width, uint32_t height) {
    if (begun_)
        return Failure{"a PBM file holds one image"};
    begun_ = true;
    rowBytes_ = (static_cast<size_t>(width) + 7) / 8;
    rowsLeft_ = height;
    // P4 rows are whole bytes, pixel 0 in the high bit, 1 = black: ours.
    const std::string header = "P4\n" + std::to_string(width) + " " + std::to_string(height) + "\n";
    return out_.write(header.data(), header.size());
}

Status PbmWriter::writeRow(const uint8_t *row) {
    if (rowsLeft_ == 0)
        return Failure{"more rows than the PBM image holds"};
    // Counted before the write, so a failed write still uses up its row.
    --rowsLeft_;
    return out_.write(row, rowBytes_);
}

Status PbmWriter::finish() {
    if (!begun_ || rowsLeft_ != 0)
        return Failure{"the PBM image is missing rows"};
    return {};
}

} // namespace zorb::tool
