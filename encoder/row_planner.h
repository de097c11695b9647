// Chooses, for each coded row against its reference row, the sequence of
// modes that the cost model prices lowest among those that make the decoder
// paint the row exactly: PASS or not, vertical or horizontal.
#ifndef ZORB_ENCODER_ROW_PLANNER_H
#define ZORB_ENCODER_ROW_PLANNER_H

#include <cstdint>
#include <string>
#include <vector>

#include "encoder/cost_model.h"
#include "encoder/stream_writer.h"

namespace zorb {

struct RowPlanSettings {
    uint32_t width = 0;
    bool endOfRowRule = true; // pairMode is not 0
    int32_t maxRun = 4095;
};

class RowPlanner {
public:
    explicit RowPlanner(const RowPlanSettings &settings);

    // Appends the modes of one row, given the change lists (change_list.h)
    // of its reference row and of the row itself. Returns false when the
    // row holds a run that no mode can reach.
    bool planRow(const std::vector<uint32_t> &refChanges, const std::vector<uint32_t> &curChanges,
                 std::vector<StreamEvent> &events, std::string &error);

private:
    struct Node {
        uint32_t a0;
        int8_t colour;
        bool rowStart;
        uint32_t refHint, curHint; // change list indices near a0
        float cost[CostModel::MODES]; // by the last mode on the way here
        int32_t backEdge[CostModel::MODES];
        int8_t backMode[CostModel::MODES];
    };
    struct Edge {
        int32_t from;
        int32_t mode;
        uint32_t run1, run2;
    };

    int32_t nodeAt(uint32_t a0, int8_t colour, uint32_t refHint, uint32_t curHint);
    void relax(int32_t from, int32_t to, int32_t mode, uint32_t run1, uint32_t run2, int8_t colour);

    RowPlanSettings settings_;
    CostModel costs_;
    int32_t lastMode_ = V0;
    std::vector<Node> nodes_;
    std::vector<Edge> edges_;
    std::vector<int32_t> nodeIndex_[2]; // by a0 and colour, -1 when none
    std::vector<int32_t> pending_;      // a heap of nodes to expand, lowest a0 first
    std::vector<StreamEvent> chosen_;
};

} // namespace zorb

#endif
