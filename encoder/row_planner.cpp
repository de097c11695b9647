#include "encoder/row_planner.h"

#include <algorithm>

#include "encoder/change_list.h"
#include "lines/mode_geometry.h"

namespace zorb {

namespace {

// The vertical mode that lands exactly on a1 from b1 without a hand-back, or -1.
int32_t verticalModeFor(uint32_t a0, uint32_t a1, uint32_t b1, const RowPlanSettings &s) {
    const uint32_t width = s.width;
    if (b1 == width) {
        if (a1 == width)
            return V0; // ends the row without a hand-back
        // With pairMode 0, VL1 to VL4 land inside the row.
        if (!s.endOfRowRule && a1 + 4 >= width && a1 >= a0)
            return V0 + static_cast<int32_t>(width - a1);
        return -1;
    }
    const int64_t d = static_cast<int64_t>(a1) - static_cast<int64_t>(b1);
    if (d < -4 || d > 4)
        return -1;
    const int32_t m = V0 - static_cast<int32_t>(d);
    const ModeLanding landing = verticalLanding(m, a0, b1, width, s.endOfRowRule);
    return landing.a1 == a1 && !landing.handBack ? m : -1;
}

} // namespace

void RowPlanner::record(const StreamEvent &event, std::vector<StreamEvent> &events) {
    events.push_back(event);
    if (event.deferred)
        return; // no symbol: the mode before it is the same mode
    costs_.countMode(lastMode_, event.mode);
    lastMode_ = event.mode;
    if (event.mode == HORIZONTAL) {
        costs_.countRun(event.colour, static_cast<uint32_t>(event.run1));
        costs_.countRun(1 - event.colour, static_cast<uint32_t>(event.run2));
    }
}

void RowPlanner::planRepeatedRow(size_t changes, std::vector<StreamEvent> &events) {
    int8_t colour = 1;
    for (size_t i = 0; i <= changes; ++i) {
        record(StreamEvent::vertical(V0, colour), events);
        colour = static_cast<int8_t>(colour ^ 1);
    }
}

uint32_t RowPlanner::handBackCandidates(const std::vector<uint32_t> &cur,
                                        const std::vector<uint32_t> &next) const {
    const uint32_t width = settings_.width;
    // The next row starts at a0 = 0 in colour 1 against this row.
    const uint32_t b1 = std::min(cur[0], width), b2 = std::min(cur[1], width);
    const uint32_t a1 = std::min(next[0], width);
    if (b1 >= width)
        return 0; // the mode would end the next row too and be handed back again
    uint32_t modes = 0;
    if (b2 < a1 || (b2 == width && a1 == width))
        modes |= 1u << PASS;
    for (int32_t m = VR4; m <= VL4; ++m) {
        if (m == V0 || (m > V0 && !settings_.endOfRowRule))
            continue; // V0 is never handed back; VL only when pairMode is not 0
        // A VL mode must not land before the start of the row: a decoder
        // may do anything with such a mode, so it is handed back only where
        // b1 - offset is a pixel of the row.
        if (landsBeforeRowStart(m, b1, width, settings_.endOfRowRule))
            continue;
        const ModeLanding landing = verticalLanding(m, 0, b1, width, settings_.endOfRowRule);
        if (landing.a1 == a1 || (a1 == width && landing.a1 >= width))
            modes |= 1u << m;
    }
    return modes;
}

void RowPlanner::relax(int32_t from, int32_t to, int32_t mode, uint32_t run1, uint32_t run2, int32_t colour,
                       bool deferred) {
    const int32_t edge = static_cast<int32_t>(edges_.size());
    edges_.push_back({from, mode, run1, run2, deferred});
    float extra = 0;
    if (mode == HORIZONTAL)
        extra = costs_.runBits(colour, run1) + costs_.runBits(1 - colour, run2);
    const size_t target = static_cast<size_t>(to) * MODES + static_cast<size_t>(mode);
    bool improved = false;
    for (uint32_t states = reached_[static_cast<size_t>(from)]; states != 0; states &= states - 1) {
        const int32_t last = __builtin_ctz(states);
        const float cost = cost_[static_cast<size_t>(from) * MODES + static_cast<size_t>(last)] +
                           (deferred ? 0.0f : costs_.modeBits(last, mode)) + extra;
        const bool first = (reached_[static_cast<size_t>(to)] & (1u << mode)) == 0;
        if (first || cost < cost_[target]) {
            cost_[target] = cost;
            backEdge_[target] = edge;
            backMode_[target] = static_cast<int8_t>(last);
            reached_[static_cast<size_t>(to)] |= 1u << mode;
            improved = true;
        }
    }
    if (!improved)
        edges_.pop_back();
}

bool RowPlanner::planRow(const std::vector<uint32_t> &ref, const std::vector<uint32_t> &cur,
                         const std::vector<uint32_t> *next, std::vector<StreamEvent> &events,
                         std::string &error) {
    const uint32_t width = settings_.width;
    const int32_t forced = forcedMode_;
    forcedMode_ = -1;
    const uint32_t handBacks = next != nullptr && width > 0 ? handBackCandidates(cur, *next) : 0;
    if (forced < 0 && handBacks == 0 && ref.size() == cur.size() && std::equal(ref.begin(), ref.end(), cur.begin())) {
        planRepeatedRow(cur.size() - CHANGE_LIST_SENTINELS, events);
        return true;
    }
    costs_.refresh();
    buildSlots(ref, cur);
    startGraph(ref, cur, handBacks);
    if (width == 0) {
        expand(graph_.startNode, 0, 1, true);
    } else if (forced >= 0 && !relaxForcedStart(forced)) {
        error = "a mode was handed back to a row it does not fit";
        return false;
    }
    if (width > 0) {
        for (int32_t slot = 0; slot < graph_.endSlot; ++slot) {
            // Colour 1 first: at the row start a vertical mode can flip to colour 0 in place.
            for (int32_t colour = 1; colour >= 0; --colour) {
                const int32_t node = 2 * slot + colour;
                if (reached_[static_cast<size_t>(node)] != 0 && !(forced >= 0 && node == graph_.startNode))
                    expand(node, slot, colour, node == graph_.startNode);
            }
        }
    }
    int32_t mode = -1, finish = graph_.end;
    cheapestEnd(mode, finish);
    if (finish == graph_.endHandedBack)
        forcedMode_ = mode;
    if (mode < 0) {
        error = "a run is longer than the longest codable run of " + std::to_string(settings_.maxRun) + " pixels";
        return false;
    }
    backtrack(finish, mode, events);
    return true;
}

// Merges the two change lists into the slots: 0, every change of either
// row below width, and the end of the row.
void RowPlanner::buildSlots(const std::vector<uint32_t> &ref, const std::vector<uint32_t> &cur) {
    const uint32_t width = settings_.width;
    const size_t curCount = cur.size() - CHANGE_LIST_SENTINELS, refCount = ref.size() - CHANGE_LIST_SENTINELS;
    const size_t slotCapacity = curCount + refCount + 2;
    slotPosition_.resize(slotCapacity);
    slotCur_.resize(slotCapacity);
    slotRef_.resize(slotCapacity);
    slotOfCur_.resize(cur.size());
    slotOfRef_.resize(ref.size());
    size_t i = 0, j = 0, slots = 0;
    uint32_t position = 0;
    for (;;) {
        const int32_t slot = static_cast<int32_t>(slots++);
        slotPosition_[static_cast<size_t>(slot)] = position;
        slotCur_[static_cast<size_t>(slot)] = static_cast<uint32_t>(i);
        slotRef_[static_cast<size_t>(slot)] = static_cast<uint32_t>(j);
        while (i < curCount && cur[i] == position)
            slotOfCur_[i++] = slot;
        while (j < refCount && ref[j] == position)
            slotOfRef_[j++] = slot;
        if (position >= width)
            break;
        position = std::min(i < curCount ? cur[i] : width, j < refCount ? ref[j] : width);
    }
    slotPosition_.resize(slots);
    const int32_t endSlot = static_cast<int32_t>(slotPosition_.size()) - 1;
    for (size_t k = curCount; k < cur.size(); ++k)
        slotOfCur_[k] = endSlot;
    for (size_t k = refCount; k < ref.size(); ++k)
        slotOfRef_[k] = endSlot;
}

// Node 2 * slot + colour for each slot, and two nodes past them: the start
// of a row of width 0, and the end of a row whose last mode is handed back.
// Only the start is reached, with the last mode of the row before.
void RowPlanner::startGraph(const std::vector<uint32_t> &ref, const std::vector<uint32_t> &cur,
                            uint32_t handBacks) {
    const size_t nodeCount = 2 * slotPosition_.size();
    reached_.assign(nodeCount, 0);
    edges_.clear();
    reached_.resize(nodeCount + 2, 0);
    cost_.resize((nodeCount + 2) * MODES);
    backEdge_.resize((nodeCount + 2) * MODES);
    backMode_.resize((nodeCount + 2) * MODES);
    graph_.ref = &ref;
    graph_.cur = &cur;
    graph_.handBacks = handBacks;
    graph_.endSlot = static_cast<int32_t>(slotPosition_.size()) - 1;
    graph_.end = 2 * graph_.endSlot + 1;
    graph_.endHandedBack = static_cast<int32_t>(nodeCount) + 1;
    graph_.startNode = settings_.width == 0 ? static_cast<int32_t>(nodeCount) : 1; // slot 0, colour 1
    reached_[static_cast<size_t>(graph_.startNode)] = 1u << lastMode_;
    cost_[static_cast<size_t>(graph_.startNode) * MODES + static_cast<size_t>(lastMode_)] = 0;
}

// The edges from one node: PASS, a hand-back at the end, the vertical mode
// that lands on a1, and the horizontal modes.
void RowPlanner::expand(int32_t node, int32_t slot, int32_t colour, bool rowStart) {
    const std::vector<uint32_t> &cur = *graph_.cur, &ref = *graph_.ref;
    const uint32_t width = settings_.width;
    const uint32_t a0 = slotPosition_[static_cast<size_t>(slot)];
    // a1: the next change of the row away from colour (even changes turn to 0).
    uint32_t ic = slotCur_[static_cast<size_t>(slot)];
    if (static_cast<int32_t>(ic & 1) == colour)
        ++ic;
    const uint32_t a1 = std::min(cur[ic], width);
    // b1: the first change of the reference after a0 (at a0 at the row start) away from colour.
    uint32_t ib = slotRef_[static_cast<size_t>(slot)];
    if (!rowStart && ref[ib] == a0)
        ++ib;
    if (static_cast<int32_t>(ib & 1) == colour)
        ++ib;
    const uint32_t b1 = std::min(ref[ib], width);

    if (b1 < width) {
        const uint32_t b2 = std::min(ref[ib + 1], width);
        if (b2 < a1 || (b2 == width && a1 == width))
            relax(node, graph_.nodeOf(slotOfRef_[ib + 1], colour), PASS, 0, 0, colour);
    }
    if (a1 >= width && b1 == width) {
        // End the row with a mode that comes again as the next row's first.
        for (uint32_t modes = graph_.handBacks; modes != 0; modes &= modes - 1)
            relax(node, graph_.endHandedBack, __builtin_ctz(modes), 0, 0, colour);
    }
    const int32_t m = verticalModeFor(a0, a1, b1, settings_);
    if (m >= 0)
        relax(node, a1 >= width ? graph_.end : graph_.nodeOf(slotOfCur_[ic], colour ^ 1), m, 0, 0, colour);
    expandHorizontal(node, colour, a0, ic, ib, m == V0);
}

// HORIZONTAL from a0 over the runs to a1 and a2 (or to the end of the row).
void RowPlanner::expandHorizontal(int32_t node, int32_t colour, uint32_t a0, uint32_t ic, uint32_t ib,
                                  bool verticalIsV0) {
    const std::vector<uint32_t> &cur = *graph_.cur, &ref = *graph_.ref;
    const uint32_t width = settings_.width;
    const uint32_t maxRun = static_cast<uint32_t>(settings_.maxRun);
    const uint32_t a1 = std::min(cur[ic], width);
    if (a1 >= width) {
        if (width - a0 <= maxRun)
            relax(node, graph_.end, HORIZONTAL, width - a0, 0, colour);
        return;
    }
    const uint32_t a2 = std::min(cur[ic + 1], width);
    if (verticalIsV0 && a2 < width) {
        // Two V0 modes in a row cost less than a horizontal mode and two runs.
        uint32_t jb = ib;
        while (ref[jb] <= a1)
            ++jb;
        if (static_cast<int32_t>(jb & 1) != colour)
            ++jb;
        if (std::min(ref[jb], width) == a2)
            return;
    }
    const uint32_t run1 = a1 - a0;
    if (run1 > maxRun)
        return;
    if (a2 >= width) {
        relax(node, graph_.end, HORIZONTAL, run1, 0, colour);
        if (a2 - a1 <= maxRun)
            relax(node, graph_.end, HORIZONTAL, run1, a2 - a1, colour);
    } else if (a2 - a1 <= maxRun) {
        relax(node, graph_.nodeOf(slotOfCur_[ic + 1], colour), HORIZONTAL, run1, a2 - a1, colour);
    }
}

// The row before handed its last mode back: it is this row's first, from
// the start node without bits. False when it does not fit the row.
bool RowPlanner::relaxForcedStart(int32_t forced) {
    const std::vector<uint32_t> &cur = *graph_.cur, &ref = *graph_.ref;
    const uint32_t width = settings_.width;
    const uint32_t b1 = std::min(ref[0], width), a1 = std::min(cur[0], width);
    int32_t target = -1;
    if (forced == PASS) {
        const uint32_t b2 = std::min(ref[1], width);
        if (b1 < width && (b2 < a1 || (b2 == width && a1 == width)))
            target = b2 >= width ? graph_.end : graph_.nodeOf(slotOfRef_[1], 1);
    } else {
        const ModeLanding landing = verticalLanding(forced, 0, b1, width, settings_.endOfRowRule);
        if (!landing.handBack && landing.a1 >= width && a1 == width)
            target = graph_.end;
        else if (!landing.handBack && landing.a1 == a1)
            target = graph_.nodeOf(slotOfCur_[0], 0);
    }
    if (target < 0)
        return false;
    relax(graph_.startNode, target, forced, 0, 0, 1, true);
    return true;
}

// The cheapest way to the end; a hand-back saves the next row its first
// mode. mode stays -1 when the end is not reached.
void RowPlanner::cheapestEnd(int32_t &mode, int32_t &finish) const {
    float best = 0;
    for (const int32_t node : {graph_.end, graph_.endHandedBack}) {
        for (uint32_t states = reached_[static_cast<size_t>(node)]; states != 0; states &= states - 1) {
            const int32_t s = __builtin_ctz(states);
            float cost = cost_[static_cast<size_t>(node) * MODES + static_cast<size_t>(s)];
            if (node == graph_.endHandedBack)
                cost -= costs_.modeBits(V0, s);
            if (mode < 0 || cost < best) {
                mode = s;
                finish = node;
                best = cost;
            }
        }
    }
}

// Walks back from the end, then records the modes in row order.
void RowPlanner::backtrack(int32_t finish, int32_t mode, std::vector<StreamEvent> &events) {
    chosen_.clear();
    for (int32_t at = finish; at != graph_.startNode;) {
        const size_t state = static_cast<size_t>(at) * MODES + static_cast<size_t>(mode);
        const Edge &edge = edges_[static_cast<size_t>(backEdge_[state])];
        const int8_t colour = static_cast<int8_t>(edge.from == graph_.startNode ? 1 : edge.from & 1);
        chosen_.push_back(edge.mode == HORIZONTAL
                              ? StreamEvent::horizontal(colour, static_cast<int32_t>(edge.run1),
                                                        static_cast<int32_t>(edge.run2))
                              : StreamEvent::vertical(edge.mode, colour));
        chosen_.back().deferred = edge.deferred;
        mode = backMode_[state];
        at = edge.from;
    }
    for (auto it = chosen_.rbegin(); it != chosen_.rend(); ++it)
        record(*it, events);
}

} // namespace zorb
