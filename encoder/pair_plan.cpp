/*
 * Walks the image two rows at a time and lists the rows to code, each with the flag bit that
 * precedes it. For lossless interpolation it also keeps a copy of the last coded row, the line the
 * next pair is interpolated from. A pair must therefore be tested before its own last row replaces
 * that copy.
 */
#include "encoder/pair_plan.h"

#include <algorithm>
#include <cstring>

#include "codec/pair_mode.h"
#include "lines/interpolate.h"

namespace zorb {

namespace {

bool sameRow(const uint8_t *a, const uint8_t *b, uint32_t width) {
    const size_t full = width / 8;
    if (std::memcmp(a, b, full) != 0)
        return false;
    const uint32_t tail = width % 8;
    if (tail == 0)
        return true;
    // Padding bits after the last pixel must not count: width 13 leaves a tail of 5, and 0xFF00 >>
    // 5 cut to a byte is 0xF8, the top five bits.
    const uint8_t mask = static_cast<uint8_t>(0xFF00 >> tail);
    return ((a[full] ^ b[full]) & mask) == 0;
}

// The decoder's lines as the pairs so far leave them, for the flag of a
// lossless interpolation: does the row that the decoder would interpolate
// between the last coded row and the pair's second row equal the first?
class LosslessTest {
public:
    // Until the first call of coded(), the line above is all one bits.
    explicit LosslessTest(const CodedRows &rows)
        : rows_(rows), lastCoded_(rows.rowBytes + 1, 0xFF), interpolated_(rows.rowBytes + 1, 0xFF),
          firstLine_(rows.rowBytes + 1, 0xFF), secondLine_(rows.rowBytes + 1, 0xFF) {}

    // Reads row first + 1, so first must not be the unpaired last row.
    bool interpolatesExactly(uint32_t first) {
        interpolateLine(lastCoded_.data(), rows_.coded(first + 1, secondLine_), interpolated_.data(), rows_.width,
                        static_cast<uint32_t>(rows_.rowBytes));
        return sameRow(interpolated_.data(), rows_.coded(first, firstLine_), rows_.width);
    }
    void coded(uint32_t y) {
        const uint8_t *bits = rows_.coded(y, firstLine_);
        std::copy(bits, bits + rows_.rowBytes, lastCoded_.begin());
    }

private:
    const CodedRows &rows_;
    std::vector<uint8_t> lastCoded_, interpolated_, firstLine_, secondLine_;
};

} // namespace

std::vector<CodedRow> planPairs(const CodedRows &rows, uint32_t pairMode, Interpolation interpolation) {
    std::vector<CodedRow> coded;
    coded.reserve(rows.height);
    const bool flagsEnabled = pairFlagsEnabled(pairMode);
    // Narrow rows: both rows of every pair are coded.
    const bool interpolable = rows.width >= MIN_INTERPOLATED_WIDTH;
    LosslessTest lossless(rows);
    for (uint32_t first = 0; first < rows.height; first += 2) {
        const bool finalHalfPair = first + 1 == rows.height;
        int32_t flag = -1;
        if (flagsEnabled && !finalHalfPair) {
            // With flags enabled a full pair carries a bit even when nothing is interpolated.
            flag = 0;
            if (interpolable && interpolation == Interpolation::lossy)
                flag = 1;
            else if (interpolable && interpolation == Interpolation::lossless)
                flag = lossless.interpolatesExactly(first) ? 1 : 0;
        }
        // With height 5, row 4 has no partner and is coded without a flag.
        if (finalHalfPair) {
            coded.push_back({first, flag});
        } else if (flag == 1) {
            coded.push_back({first + 1, flag});
        } else {
            coded.push_back({first, flag});
            coded.push_back({first + 1, -1});
        }
        // For a full pair this is its second row, whether or not the first was coded.
        if (interpolation == Interpolation::lossless)
            lossless.coded(coded.back().y);
    }
    return coded;
}

} // namespace zorb
