// Estimated bits of mode symbols and run lengths, for choosing between the
// ways a row can be coded. Counts adapt as rows are planned, as the
// decoder's models adapt as they are read; a symbol not yet seen costs
// about what its escape costs.
#ifndef ZORB_ENCODER_COST_MODEL_H
#define ZORB_ENCODER_COST_MODEL_H

#include <cmath>
#include <algorithm>
#include <cstdint>
#include <vector>

#include "filter/decoder_state.h"

namespace zorb {

class CostModel {
public:
    static constexpr int32_t MODES = 11; // VR4 .. PASS

    CostModel() {
        // A prior of typical text pages, so that early choices do not
        // merely follow the first symbols seen.
        static constexpr uint32_t prior[MODES] = {1, 2, 4, 12, 40, 12, 4, 2, 1, 6, 5};
        for (int32_t p = 0; p < MODES; ++p) {
            modeTotal_[p] = 0;
            for (int32_t s = 0; s < MODES; ++s) {
                modeCount_[p][s] = prior[s];
                modeTotal_[p] += prior[s];
            }
        }
        for (int32_t c = 0; c < 2; ++c) {
            total0_[c] = total1_[c] = total2_[c] = 0;
            for (int32_t i = 0; i < 64; ++i) {
                level0_[c][i] = 1;
                level2_[c][i] = i < 8 ? 1 : 0;
                total0_[c] += 1;
                total2_[c] += level2_[c][i];
            }
            for (int32_t i = 0; i < 32; ++i)
                level1_[c][i] = 1;
            total1_[c] = 32;
        }
    }

    // Bits of mode s after mode previous.
    float modeBits(int32_t previous, int32_t s) const {
        return bits(modeCount_[previous][s], modeTotal_[previous], 11.0f);
    }

    // Bits of a run of the colour's models.
    float runBits(int32_t colour, uint32_t run) const {
        if (run < 32)
            return bits(level0_[colour][run], total0_[colour], 9.0f);
        float sum = bits(level0_[colour][32 + (run & 31)], total0_[colour], 9.0f);
        const uint32_t high = run >> 5;
        if (high < 16)
            return sum + bits(level1_[colour][high], total1_[colour], 8.0f);
        sum += bits(level1_[colour][16 + (high & 15)], total1_[colour], 8.0f);
        return sum + bits(level2_[colour][high >> 4], total2_[colour], 6.0f);
    }

    void countMode(int32_t previous, int32_t s) {
        add(modeCount_[previous], modeTotal_[previous], s, MODES);
    }

    void countRun(int32_t colour, uint32_t run) {
        if (run < 32) {
            add(level0_[colour], total0_[colour], static_cast<int32_t>(run), 64);
            return;
        }
        add(level0_[colour], total0_[colour], static_cast<int32_t>(32 + (run & 31)), 64);
        const uint32_t high = run >> 5;
        if (high < 16) {
            add(level1_[colour], total1_[colour], static_cast<int32_t>(high), 32);
            return;
        }
        add(level1_[colour], total1_[colour], static_cast<int32_t>(16 + (high & 15)), 32);
        add(level2_[colour], total2_[colour], static_cast<int32_t>(std::min<uint32_t>(high >> 4, 63)), 64);
    }

private:
    static constexpr uint32_t HALVE_AT = 1u << 14;

    // -log2 of the symbol's share, with an escape-like price for new symbols.
    static float bits(uint32_t count, uint32_t total, float unseen) {
        if (count == 0)
            return unseen + log2Of(total + 2);
        return log2Of(total + 2) - log2Of(count);
    }

    // Counts and totals stay below HALVE_AT + 2, so a table serves.
    static float log2Of(uint32_t value) {
        static const std::vector<float> table = [] {
            std::vector<float> values(HALVE_AT + 4);
            for (size_t i = 1; i < values.size(); ++i)
                values[i] = std::log2(static_cast<float>(i));
            return values;
        }();
        return value < table.size() ? table[value] : std::log2(static_cast<float>(value));
    }

    template <typename Count>
    static void add(Count *counts, uint32_t &total, int32_t s, int32_t size) {
        ++counts[s];
        if (++total >= HALVE_AT) {
            total = 0;
            for (int32_t i = 0; i < size; ++i) {
                counts[i] = (counts[i] + 1) / 2;
                total += counts[i];
            }
        }
    }

    uint32_t modeCount_[MODES][MODES];
    uint32_t modeTotal_[MODES];
    uint32_t level0_[2][64], level1_[2][32], level2_[2][64];
    uint32_t total0_[2], total1_[2], total2_[2];
};

} // namespace zorb

#endif
