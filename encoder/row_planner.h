// Chooses, for each coded row against its reference row, the sequence of
// modes that the cost model prices lowest among those that make the decoder
// paint the row exactly: PASS or not, vertical or horizontal. The choices
// form a graph over positions a0 (changing elements of either row) and the
// colour there; a shortest path through it, with the last mode as state
// (mode costs depend on the mode before), is the plan.
#ifndef ZORB_ENCODER_ROW_PLANNER_H
#define ZORB_ENCODER_ROW_PLANNER_H

#include <cstdint>
#include <string>
#include <vector>

#include "encoder/cost_model.h"
#include "encoder/stream_event.h"

namespace zorb {

struct RowPlanSettings {
    uint32_t width = 0;
    bool endOfRowRule = true; // pairMode is not 0
    int32_t maxRun = 4095;
};

class RowPlanner {
public:
    explicit RowPlanner(const RowPlanSettings &settings) : settings_(settings) {}

    // Appends the modes of one row, given the change lists (change_list.h)
    // of its reference row, of the row itself and of the next coded row (null
    // for the last). The row may end with a mode that is handed back when
    // that mode is right as the next row's first mode; the next call then
    // starts with it. Returns false when the row holds a run that no mode
    // can reach.
    bool planRow(const std::vector<uint32_t> &refChanges, const std::vector<uint32_t> &curChanges,
                 const std::vector<uint32_t> *nextChanges, std::vector<StreamEvent> &events,
                 std::string &error);

private:
    static constexpr int32_t MODES = CostModel::MODES;
    // States of a node by last mode, 16 apart: a node's costs fill one cache line.
    static constexpr size_t STATE_STRIDE = 16;

    // The cheapest known way into a state: the node it came from, that
    // node's state (the mode before), and the mode's runs.
    struct Back {
        int32_t from;
        uint32_t run1, run2;
        int8_t last;
        bool deferred; // the hand-back of the row before: no bits
    };

    // The graph of the row being planned. Its nodes are a position a0 and
    // the colour there: each change of the row (reached by vertical and
    // horizontal modes) and each change of the reference (reached by PASS)
    // has a node per colour, 2 * index + colour, the reference's after the
    // row's; where both rows change at one position the two are one node,
    // joined when the search comes to it (their states, by last mode, are
    // disjoint). Past them: the row start, the end, and the end of a row
    // whose last mode is handed back.
    struct RowGraph {
        const uint32_t *ref = nullptr, *cur = nullptr;
        uint32_t curCount = 0, refCount = 0;
        uint32_t handBacks = 0;
        int32_t start = 0, end = 0, endHandedBack = 0;
        int32_t curNode(uint32_t i, int32_t colour) const {
            return i < curCount ? static_cast<int32_t>(2 * i) + colour : end;
        }
        int32_t refNode(uint32_t j, int32_t colour) const {
            return j < refCount ? static_cast<int32_t>(2 * (curCount + j)) + colour : end;
        }
    };

    // Rows equal to their reference: V0 at every changing element and at the end.
    void planRepeatedRow(size_t changes, std::vector<StreamEvent> &events);
    // The modes that may end this row by hand-back: right as the next row's first mode.
    uint32_t handBackCandidates(const std::vector<uint32_t> &cur, const std::vector<uint32_t> &next) const;
    // The search: the start, the edges from each reached node in position order.
    void startGraph(const std::vector<uint32_t> &ref, const std::vector<uint32_t> &cur, uint32_t handBacks);
    bool relaxForcedStart(int32_t forced);
    void expandAll();
    void joinPass(int32_t curNode, int32_t refNode);
    void expand(int32_t node, uint32_t a0, uint32_t i, uint32_t j, int32_t colour, bool rowStart);
    void expandHorizontal(int32_t node, int32_t colour, uint32_t a0, uint32_t ic, uint32_t ib, bool verticalIsV0);
    void relax(int32_t from, int32_t to, int32_t mode, uint32_t run1, uint32_t run2, float extra,
               bool deferred = false);
    void relaxHorizontal(int32_t from, int32_t to, int32_t colour, uint32_t run1, uint32_t run2);
    // The backtrack: the cheapest end, and the modes on the way to it.
    void cheapestEnd(int32_t &mode, int32_t &finish) const;
    void backtrack(int32_t finish, int32_t mode, std::vector<StreamEvent> &events);
    void record(const StreamEvent &event, std::vector<StreamEvent> &events);

    RowPlanSettings settings_;
    CostModel costs_;
    int32_t lastMode_ = V0;
    int32_t forcedMode_ = -1; // handed back by the row before

    // Per node the last modes it is reached with (bits), and per state the
    // cost and the way back. The vectors only grow.
    std::vector<uint16_t> reached_;
    std::vector<float> cost_;
    std::vector<Back> back_;
    std::vector<StreamEvent> chosen_;
    RowGraph graph_;
};

} // namespace zorb

#endif
