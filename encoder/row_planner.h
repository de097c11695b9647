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

    struct Edge {
        int32_t from; // node
        int32_t mode;
        uint32_t run1, run2;
        bool deferred; // the hand-back of the row before: no bits
    };

    // The graph of the row being planned: its change lists, the modes that
    // may end it by hand-back, and its special nodes.
    struct RowGraph {
        const std::vector<uint32_t> *ref = nullptr, *cur = nullptr;
        uint32_t handBacks = 0;
        int32_t endSlot = 0, end = 0, endHandedBack = 0, startNode = 0;
        int32_t nodeOf(int32_t slot, int32_t colour) const { return slot == endSlot ? end : 2 * slot + colour; }
    };

    // Rows equal to their reference: V0 at every changing element and at the end.
    void planRepeatedRow(size_t changes, std::vector<StreamEvent> &events);
    // The modes that may end this row by hand-back: right as the next row's first mode.
    uint32_t handBackCandidates(const std::vector<uint32_t> &cur, const std::vector<uint32_t> &next) const;
    // The search: slots, the start, the edges from each reached node.
    void buildSlots(const std::vector<uint32_t> &ref, const std::vector<uint32_t> &cur);
    void startGraph(const std::vector<uint32_t> &ref, const std::vector<uint32_t> &cur, uint32_t handBacks);
    bool relaxForcedStart(int32_t forced);
    void expand(int32_t node, int32_t slot, int32_t colour, bool rowStart);
    void expandHorizontal(int32_t node, int32_t colour, uint32_t a0, uint32_t ic, uint32_t ib, bool verticalIsV0);
    void relax(int32_t from, int32_t to, int32_t mode, uint32_t run1, uint32_t run2, int32_t colour,
               bool deferred = false);
    // The backtrack: the cheapest end, and the modes on the way to it.
    void cheapestEnd(int32_t &mode, int32_t &finish) const;
    void backtrack(int32_t finish, int32_t mode, std::vector<StreamEvent> &events);
    void record(const StreamEvent &event, std::vector<StreamEvent> &events);

    RowPlanSettings settings_;
    CostModel costs_;
    int32_t lastMode_ = V0;
    int32_t forcedMode_ = -1; // handed back by the row before

    // Positions a0 can take in the row, ascending: 0, then every changing
    // element of either row below width; the end of the row is the last slot.
    std::vector<uint32_t> slotPosition_, slotCur_, slotRef_; // first change at or after it
    std::vector<int32_t> slotOfCur_, slotOfRef_;
    // Node 2 * slot + colour: reached states, costs and the way back, by last mode.
    std::vector<uint32_t> reached_;
    std::vector<float> cost_;
    std::vector<int32_t> backEdge_;
    std::vector<int8_t> backMode_;
    std::vector<Edge> edges_;
    std::vector<StreamEvent> chosen_;
    RowGraph graph_;
};

} // namespace zorb

#endif
