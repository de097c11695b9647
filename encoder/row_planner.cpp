#include "encoder/row_planner.h"

#include <algorithm>

#include "encoder/change_list.h"
#include "lines/mode_geometry.h"

namespace zorb {

namespace {

// The vertical mode that lands exactly on a1 from b1 without a hand-back, or -1.
[[gnu::always_inline]] inline int32_t verticalModeFor(uint32_t a0, uint32_t a1, uint32_t b1, const RowPlanSettings &s) {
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

[[gnu::always_inline]] inline void RowPlanner::record(const StreamEvent &event, std::vector<StreamEvent> &events) {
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

// The cheapest way over one edge into the state (to, mode): the first of the
// from-node's states with the lowest cost, taken when it beats the state's
// cost so far (a tie keeps the edge relaxed first).
[[gnu::always_inline]] inline void RowPlanner::relax(int32_t from, int32_t to, int32_t mode, uint32_t run1,
                                                     uint32_t run2, float extra, bool deferred) {
    const float *fromCost = &cost_[static_cast<size_t>(from) * STATE_STRIDE];
    uint32_t states = reached_[static_cast<size_t>(from)];
    int32_t bestLast = __builtin_ctz(states);
    float best = fromCost[bestLast] + (deferred ? 0.0f : costs_.modeBits(bestLast, mode)) + extra;
    for (states &= states - 1; states != 0; states &= states - 1) {
        const int32_t last = __builtin_ctz(states);
        const float cost = fromCost[last] + (deferred ? 0.0f : costs_.modeBits(last, mode)) + extra;
        if (cost < best) {
            best = cost;
            bestLast = last;
        }
    }
    const size_t target = static_cast<size_t>(to) * STATE_STRIDE + static_cast<size_t>(mode);
    const uint16_t bit = static_cast<uint16_t>(1u << mode);
    uint16_t &reached = reached_[static_cast<size_t>(to)];
    if ((reached & bit) != 0 && !(best < cost_[target]))
        return;
    reached = static_cast<uint16_t>(reached | bit);
    cost_[target] = best;
    back_[target] = Back{from, run1, run2, static_cast<int8_t>(bestLast), deferred};
}

[[gnu::always_inline]] inline void RowPlanner::relaxHorizontal(int32_t from, int32_t to, int32_t colour,
                                                               uint32_t run1, uint32_t run2) {
    const float extra = costs_.runBits(colour, run1) + costs_.runBits(1 - colour, run2);
    relax(from, to, HORIZONTAL, run1, run2, extra);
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
    startGraph(ref, cur, handBacks);
    if (forced >= 0 && width > 0) {
        if (!relaxForcedStart(forced)) {
            error = "a mode was handed back to a row it does not fit";
            return false;
        }
    } else {
        expand(graph_.start, 0, 0, 0, 1, true);
    }
    if (width > 0)
        expandAll();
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

// Clears the nodes of the row; only the start is reached, with the last
// mode of the row before.
void RowPlanner::startGraph(const std::vector<uint32_t> &ref, const std::vector<uint32_t> &cur,
                            uint32_t handBacks) {
    graph_.ref = ref.data();
    graph_.cur = cur.data();
    graph_.curCount = static_cast<uint32_t>(cur.size()) - CHANGE_LIST_SENTINELS;
    graph_.refCount = static_cast<uint32_t>(ref.size()) - CHANGE_LIST_SENTINELS;
    graph_.handBacks = handBacks;
    const int32_t base = static_cast<int32_t>(2 * (graph_.curCount + graph_.refCount));
    graph_.start = base + 1; // colour 1, as the row starts
    graph_.end = base + 3;
    graph_.endHandedBack = base + 5;
    const size_t nodeCount = static_cast<size_t>(base) + 6;
    if (reached_.size() < nodeCount) {
        reached_.resize(nodeCount);
        cost_.resize(nodeCount * STATE_STRIDE);
        back_.resize(nodeCount * STATE_STRIDE);
    }
    std::fill_n(reached_.begin(), nodeCount, uint16_t{0});
    reached_[static_cast<size_t>(graph_.start)] = static_cast<uint16_t>(1u << lastMode_);
    cost_[static_cast<size_t>(graph_.start) * STATE_STRIDE + static_cast<size_t>(lastMode_)] = 0;
}

// A change of both rows at one position: the reference's node (PASS only)
// joins the row's, before the search leaves it.
[[gnu::always_inline]] inline void RowPlanner::joinPass(int32_t curNode, int32_t refNode) {
    const uint16_t pass = reached_[static_cast<size_t>(refNode)];
    if (pass == 0)
        return;
    const size_t from = static_cast<size_t>(refNode) * STATE_STRIDE + PASS;
    const size_t to = static_cast<size_t>(curNode) * STATE_STRIDE + PASS;
    cost_[to] = cost_[from];
    back_[to] = back_[from];
    reached_[static_cast<size_t>(curNode)] = static_cast<uint16_t>(reached_[static_cast<size_t>(curNode)] | pass);
}

// Every reached node after the start in position order: at each change of
// the row, first the nodes of the reference's changes before it (reached by
// PASS alone, and rarely), then the row's own nodes. i and j: the first
// change of each list at or after a0.
void RowPlanner::expandAll() {
    const uint32_t *cur = graph_.cur, *ref = graph_.ref;
    const uint32_t width = settings_.width;
    const uint16_t *refReached = &reached_[2 * graph_.curCount];
    uint32_t j = 0;
    for (uint32_t i = 0;; ++i) {
        const uint32_t a0 = cur[i];
        for (; ref[j] < a0; ++j) {
            if ((refReached[2 * j] | refReached[2 * j + 1]) == 0)
                continue;
            for (int32_t colour = 1; colour >= 0; --colour) {
                const int32_t node = graph_.refNode(j, colour);
                if (reached_[static_cast<size_t>(node)] != 0)
                    expand(node, ref[j], i, j, colour, false);
            }
        }
        if (a0 >= width)
            return;
        const bool atRef = ref[j] == a0;
        // Colour 1 first: at the row start a vertical mode can flip to colour 0 in place.
        for (int32_t colour = 1; colour >= 0; --colour) {
            const int32_t node = static_cast<int32_t>(2 * i) + colour;
            if (atRef)
                joinPass(node, graph_.refNode(j, colour));
            if (reached_[static_cast<size_t>(node)] != 0)
                expand(node, a0, i, j, colour, false);
        }
    }
}

// The edges from one node: PASS, a hand-back at the end, the vertical mode
// that lands on a1, and the horizontal modes. i and j: the first change of
// the row and of the reference at or after a0. Change lists hold nothing
// above width.
[[gnu::noinline]] void RowPlanner::expand(int32_t node, uint32_t a0, uint32_t i, uint32_t j, int32_t colour,
                                          bool rowStart) {
    const uint32_t *cur = graph_.cur, *ref = graph_.ref;
    const uint32_t width = settings_.width;
    // a1: the next change of the row away from colour (even changes turn to 0).
    const uint32_t ic = i + (static_cast<int32_t>(i & 1) == colour ? 1 : 0);
    const uint32_t a1 = cur[ic];
    // b1: the first change of the reference after a0 (at a0 at the row start) away from colour.
    uint32_t ib = j + (!rowStart && ref[j] == a0 ? 1 : 0);
    ib += static_cast<int32_t>(ib & 1) == colour ? 1 : 0;
    const uint32_t b1 = ref[ib];

    if (b1 < width) {
        const uint32_t b2 = ref[ib + 1];
        if (b2 < a1 || (b2 == width && a1 == width))
            relax(node, graph_.refNode(ib + 1, colour), PASS, 0, 0, 0.0f);
    }
    if (a1 >= width && b1 == width) {
        // End the row with a mode that comes again as the next row's first.
        for (uint32_t modes = graph_.handBacks; modes != 0; modes &= modes - 1)
            relax(node, graph_.endHandedBack, __builtin_ctz(modes), 0, 0, 0.0f);
    }
    const int32_t m = verticalModeFor(a0, a1, b1, settings_);
    if (m >= 0)
        relax(node, a1 >= width ? graph_.end : graph_.curNode(ic, colour ^ 1), m, 0, 0, 0.0f);
    expandHorizontal(node, colour, a0, ic, ib, m == V0);
}

// HORIZONTAL from a0 over the runs to a1 and a2 (or to the end of the row).
[[gnu::always_inline]] inline void RowPlanner::expandHorizontal(int32_t node, int32_t colour, uint32_t a0,
                                                                uint32_t ic, uint32_t ib, bool verticalIsV0) {
    const uint32_t *cur = graph_.cur, *ref = graph_.ref;
    const uint32_t width = settings_.width;
    const uint32_t maxRun = static_cast<uint32_t>(settings_.maxRun);
    const uint32_t a1 = cur[ic];
    if (a1 >= width) {
        if (width - a0 <= maxRun)
            relaxHorizontal(node, graph_.end, colour, width - a0, 0);
        return;
    }
    const uint32_t a2 = cur[ic + 1];
    if (verticalIsV0 && a2 < width) {
        // Two V0 modes in a row cost less than a horizontal mode and two runs.
        uint32_t jb = ib;
        while (ref[jb] <= a1)
            ++jb;
        if (static_cast<int32_t>(jb & 1) != colour)
            ++jb;
        if (ref[jb] == a2)
            return;
    }
    const uint32_t run1 = a1 - a0;
    if (run1 > maxRun)
        return;
    if (a2 >= width) {
        relaxHorizontal(node, graph_.end, colour, run1, 0);
        if (a2 - a1 <= maxRun)
            relaxHorizontal(node, graph_.end, colour, run1, a2 - a1);
    } else if (a2 - a1 <= maxRun) {
        relaxHorizontal(node, graph_.curNode(ic + 1, colour), colour, run1, a2 - a1);
    }
}

// The row before handed its last mode back: it is this row's first, from
// the start node without bits. False when it does not fit the row.
bool RowPlanner::relaxForcedStart(int32_t forced) {
    const uint32_t *cur = graph_.cur, *ref = graph_.ref;
    const uint32_t width = settings_.width;
    const uint32_t b1 = ref[0], a1 = cur[0];
    int32_t target = -1;
    if (forced == PASS) {
        const uint32_t b2 = ref[1];
        if (b1 < width && (b2 < a1 || (b2 == width && a1 == width)))
            target = graph_.refNode(1, 1);
    } else {
        const ModeLanding landing = verticalLanding(forced, 0, b1, width, settings_.endOfRowRule);
        if (!landing.handBack && landing.a1 >= width && a1 == width)
            target = graph_.end;
        else if (!landing.handBack && landing.a1 == a1)
            target = graph_.curNode(0, 0);
    }
    if (target < 0)
        return false;
    relax(graph_.start, target, forced, 0, 0, 0.0f, true);
    return true;
}

// The cheapest way to the end; a hand-back saves the next row its first
// mode. mode stays -1 when the end is not reached.
void RowPlanner::cheapestEnd(int32_t &mode, int32_t &finish) const {
    float best = 0;
    for (const int32_t node : {graph_.end, graph_.endHandedBack}) {
        for (uint32_t states = reached_[static_cast<size_t>(node)]; states != 0; states &= states - 1) {
            const int32_t s = __builtin_ctz(states);
            float cost = cost_[static_cast<size_t>(node) * STATE_STRIDE + static_cast<size_t>(s)];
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
    for (int32_t at = finish; at != graph_.start;) {
        const Back &back = back_[static_cast<size_t>(at) * STATE_STRIDE + static_cast<size_t>(mode)];
        const int8_t colour = static_cast<int8_t>(back.from == graph_.start ? 1 : back.from & 1);
        chosen_.push_back(mode == HORIZONTAL ? StreamEvent::horizontal(colour, static_cast<int32_t>(back.run1),
                                                                       static_cast<int32_t>(back.run2))
                                             : StreamEvent::vertical(mode, colour));
        chosen_.back().deferred = back.deferred;
        mode = back.last;
        at = back.from;
    }
    for (auto it = chosen_.rbegin(); it != chosen_.rend(); ++it)
        record(*it, events);
}

} // namespace zorb
