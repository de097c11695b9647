#include "encoder/change_list.h"

#include <cstddef>
#include <cstring>

namespace zorb {

void findChanges(const uint8_t *row, uint32_t width, bool invert, std::vector<uint32_t> &changes) {
    changes.clear();
    const size_t rowBytes = (static_cast<size_t>(width) + 7) / 8;
    const uint64_t flip = invert ? ~uint64_t{0} : 0;
    uint64_t previous = 1; // the imaginary pixel before the row
    for (uint32_t base = 0; base < width; base += 64) {
        // Big-endian 64 pixels; bytes past the row read as 0 (their changes
        // lie at or past width and are dropped).
        uint64_t word = 0;
        const size_t first = base / 8;
        if (first + 8 <= rowBytes) {
            std::memcpy(&word, row + first, 8);
            word = __builtin_bswap64(word);
        } else {
            for (size_t k = 0; k < 8; ++k)
                word = (word << 8) | (first + k < rowBytes ? row[first + k] : 0);
        }
        word ^= flip;
        // Bit i (from the top) differs from the bit before it.
        uint64_t diff = word ^ ((word >> 1) | (previous << 63));
        previous = word & 1;
        while (diff != 0) {
            const int lead = __builtin_clzll(diff);
            const uint32_t p = base + static_cast<uint32_t>(lead);
            if (p >= width)
                break;
            changes.push_back(p);
            diff &= ~(uint64_t{1} << (63 - lead));
        }
    }
    for (int32_t i = 0; i < CHANGE_LIST_SENTINELS; ++i)
        changes.push_back(width);
}

} // namespace zorb
