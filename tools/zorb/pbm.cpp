/*
 * Converts between PBM bytes in memory and a BilevelImage with eight pixels to the byte. Parsing
 * checks the magic, lets a scanner read width and height, then either copies the packed P4 rows or
 * sets P1 pixels one by one. Both paths share the scanner's position, so each step must leave it
 * at the next unread byte. Bytes after the last pixel are ignored, and output is always P4.
 */
#include "pbm.h"

#include <cctype>
#include <limits>
#include <string>

namespace zorb::tool {

namespace {

class PbmScanner {
public:
    explicit PbmScanner(const std::vector<uint8_t> &bytes) : bytes_(bytes) {}

    // Skips white space and # comments.
    void skipSpace() {
        while (pos_ < bytes_.size()) {
            if (bytes_[pos_] == '#') {
                // Stops at the line end without consuming it; the outer loop then skips it as
                // white space.
                while (pos_ < bytes_.size() && bytes_[pos_] != '\n' && bytes_[pos_] != '\r')
                    ++pos_;
            } else if (std::isspace(bytes_[pos_])) {
                ++pos_;
            } else {
                break;
            }
        }
    }

    bool number(uint64_t &value) {
        skipSpace();
        if (pos_ >= bytes_.size() || !std::isdigit(bytes_[pos_]))
            return false;
        value = 0;
        while (pos_ < bytes_.size() && std::isdigit(bytes_[pos_])) {
            value = value * 10 + (bytes_[pos_++] - '0');
            // Checked after each digit, so value stays below 2^32 before the next multiplication
            // and cannot wrap in 64 bits.
            if (value > std::numeric_limits<uint32_t>::max())
                return false;
        }
        return true;
    }

    size_t &pos() { return pos_; }
    const std::vector<uint8_t> &bytes() const { return bytes_; }

private:
    // Held by reference: the vector must outlive the scanner.
    const std::vector<uint8_t> &bytes_;
    size_t pos_ = 0;
};

} // namespace

bool parsePbm(const std::vector<uint8_t> &bytes, BilevelImage &image, std::string &error) {
    if (bytes.size() < 2 || bytes[0] != 'P' || (bytes[1] != '4' && bytes[1] != '1')) {
        error = "not a PBM file (P1 or P4)";
        return false;
    }
    const bool raw = bytes[1] == '4';
    PbmScanner scan(bytes);
    scan.pos() = 2;
    uint64_t width = 0, height = 0;
    if (!scan.number(width) || !scan.number(height)) {
        error = "bad PBM header";
        return false;
    }
    // Both factors fit 32 bits, so the 64-bit product cannot overflow.
    if (width * height > (uint64_t{1} << 34)) {
        error = "PBM image too large";
        return false;
    }
    // From here image is replaced, even if a later check fails; use it only when the result is
    // true.
    image = BilevelImage::blank(static_cast<uint32_t>(width), static_cast<uint32_t>(height));
    if (raw) {
        // Exactly one white-space byte ends the header of a raw PBM.
        if (scan.pos() >= bytes.size() || !std::isspace(bytes[scan.pos()])) {
            error = "bad PBM header";
            return false;
        }
        ++scan.pos();
        const size_t needed = image.rowBytes() * height;
        // The position is at most bytes.size() here, so the subtraction cannot wrap.
        if (bytes.size() - scan.pos() < needed) {
            error = "PBM data is truncated";
            return false;
        }
        std::copy(bytes.begin() + static_cast<std::ptrdiff_t>(scan.pos()),
                  bytes.begin() + static_cast<std::ptrdiff_t>(scan.pos() + needed), image.bits.begin());
        image.clearPadding();
        return true;
    }
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            // White space between P1 digits is optional: "101" gives three pixels.
            scan.skipSpace();
            if (scan.pos() >= bytes.size() || (bytes[scan.pos()] != '0' && bytes[scan.pos()] != '1')) {
                error = "PBM data is truncated or malformed";
                return false;
            }
            // The leftmost pixel is the high bit: x = 10 sets 0x20 in byte 1.
            if (bytes[scan.pos()++] == '1')
                image.row(y)[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
        }
    }
    return true;
}

std::vector<uint8_t> formatPbm(const BilevelImage &image) {
    const std::string header = "P4\n" + std::to_string(image.width) + " " + std::to_string(image.height) + "\n";
    std::vector<uint8_t> out(header.begin(), header.end());
    // Rows go out exactly as stored, padding bits included.
    out.insert(out.end(), image.bits.begin(), image.bits.end());
    return out;
}

} // namespace zorb::tool
