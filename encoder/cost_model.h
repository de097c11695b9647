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

#include "codec/escape_widths.h"
#include "codec/modes.h"
#include "codec/run_split.h"

namespace zorb {

class CostModel {
public:
    static constexpr int32_t MODES = 11; // VR4 .. PASS

    CostModel() : log2_(log2Table()) {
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
            runLevels_[c][0].start(64, 64, 9.0f, log2_);
            runLevels_[c][1].start(32, 32, 8.0f, log2_);
            runLevels_[c][2].start(64, 8, 6.0f, log2_);
        }
        refresh();
    }

    // Bits of mode s after mode previous, as of the last refresh().
    float modeBits(int32_t previous, int32_t s) const { return modeBits_[previous][s]; }

    // Brings modeBits up to date with the counts (the rows of the modes
    // counted after since the last refresh).
    void refresh() {
        for (; changedRows_ != 0; changedRows_ &= changedRows_ - 1) {
            const int32_t p = __builtin_ctz(changedRows_);
            for (int32_t s = 0; s < MODES; ++s)
                modeBits_[p][s] = bits(modeCount_[p][s], modeTotal_[p], 11.0f);
        }
    }

    // Bits of a run of the colour's models, as the counts stand.
    float runBits(int32_t colour, uint32_t run) const {
        const RunPieces pieces = splitRun(run);
        float sum = runLevels_[colour][0].bits(static_cast<uint32_t>(pieces.symbol[0]));
        for (int32_t level = 1; level < pieces.count; ++level)
            sum += runLevels_[colour][level].bits(static_cast<uint32_t>(pieces.symbol[level]));
        return sum;
    }

    void countMode(int32_t previous, int32_t s) {
        add(modeCount_[previous], modeTotal_[previous], s, MODES);
        changedRows_ |= 1u << previous;
    }

    // Counts the pieces of a run (a level-2 piece above 63 as 63).
    void countRun(int32_t colour, uint32_t run) {
        const RunPieces pieces = splitRun(run);
        for (int32_t level = 0; level < pieces.count; ++level)
            runLevels_[colour][level].add(std::min<uint32_t>(static_cast<uint32_t>(pieces.symbol[level]), 63), log2_);
    }

private:
    static constexpr uint32_t HALVE_AT = 1u << 14;
    static constexpr uint32_t LOG2_TABLE_SIZE = HALVE_AT + 4;

    // -log2 of the symbol's share, with an escape-like price for new symbols.
    float bits(uint32_t count, uint32_t total, float unseen) const {
        if (count == 0)
            return unseen + log2Of(log2_, total + 2);
        return log2Of(log2_, total + 2) - log2Of(log2_, count);
    }

    // Counts and totals stay below HALVE_AT + 2, so a table serves. It is
    // made on first use; each model keeps a pointer to it, so that a
    // look-up tests no guard.
    static const float *log2Table() {
        static const std::vector<float> table = [] {
            std::vector<float> values(LOG2_TABLE_SIZE);
            for (size_t i = 1; i < values.size(); ++i)
                values[i] = std::log2(static_cast<float>(i));
            return values;
        }();
        return table.data();
    }
    static float log2Of(const float *table, uint32_t value) {
        return value < LOG2_TABLE_SIZE ? table[value] : std::log2(static_cast<float>(value));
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

    // One run level. Runs are priced far more often than counted, so the
    // logarithms of the counts and of the total are kept as they change.
    struct RunLevel {
        uint32_t count[64];
        float logCount[64];
        uint32_t total;
        float logTotal;
        int32_t size;
        float unseen;

        void start(int32_t symbols, int32_t seen, float unseenBits, const float *log2) {
            size = symbols;
            unseen = unseenBits;
            for (int32_t i = 0; i < 64; ++i)
                count[i] = i < seen ? 1 : 0;
            total = static_cast<uint32_t>(seen);
            relog(log2);
        }
        // The same value as bits(count[s], total, unseen): an unseen
        // symbol's logCount is -unseen, and logTotal - -unseen is exactly
        // unseen + logTotal.
        float bits(uint32_t s) const { return logTotal - logCount[s]; }
        void add(uint32_t s, const float *log2) {
            const uint32_t before = total;
            CostModel::add(count, total, static_cast<int32_t>(s), size);
            if (total < before) {
                relog(log2); // halved
                return;
            }
            logCount[s] = log2Of(log2, count[s]);
            logTotal = log2Of(log2, total + 2);
        }
        void relog(const float *log2) {
            for (int32_t i = 0; i < 64; ++i)
                logCount[i] = count[i] == 0 ? -unseen : log2Of(log2, count[i]);
            logTotal = log2Of(log2, total + 2);
        }
    };

    const float *log2_;
    uint32_t changedRows_ = (1u << MODES) - 1;
    uint32_t modeCount_[MODES][MODES];
    float modeBits_[MODES][MODES];
    uint32_t modeTotal_[MODES];
    RunLevel runLevels_[2][RUN_LEVELS]; // [colour][level]
};

} // namespace zorb

#endif
