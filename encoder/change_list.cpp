#include "encoder/change_list.h"

namespace zorb {

void findChanges(const uint8_t *row, uint32_t width, std::vector<uint32_t> &changes) {
    changes.clear();
    uint64_t previous = 1; // the imaginary pixel before the row
    for (uint32_t base = 0; base < width; base += 64) {
        uint64_t word = 0;
        for (int k = 0; k < 8; ++k)
            word = (word << 8) | row[base / 8 + static_cast<uint32_t>(k)];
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
