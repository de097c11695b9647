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
    costs_.countMode(lastMode_, event.mode);
    lastMode_ = event.mode;
    if (event.mode == HORIZONTAL) {
        costs_.countRun(event.colour, static_cast<uint32_t>(event.run1));
        costs_.countRun(1 - event.colour, static_cast<uint32_t>(event.run2));
    }
    events.push_back(event);
}

void RowPlanner::planRepeatedRow(size_t changes, std::vector<StreamEvent> &events) {
    int8_t colour = 1;
    for (size_t i = 0; i <= changes; ++i) {
        record(StreamEvent::vertical(V0, colour), events);
        colour = static_cast<int8_t>(colour ^ 1);
    }
}

void RowPlanner::relax(int32_t from, int32_t to, int32_t mode, uint32_t run1, uint32_t run2, int32_t colour) {
    const int32_t edge = static_cast<int32_t>(edges_.size());
    edges_.push_back({from, mode, run1, run2});
    float extra = 0;
    if (mode == HORIZONTAL)
        extra = costs_.runBits(colour, run1) + costs_.runBits(1 - colour, run2);
    const size_t target = static_cast<size_t>(to) * MODES + static_cast<size_t>(mode);
    bool improved = false;
    for (uint32_t states = reached_[static_cast<size_t>(from)]; states != 0; states &= states - 1) {
        const int32_t last = __builtin_ctz(states);
        const float cost = cost_[static_cast<size_t>(from) * MODES + static_cast<size_t>(last)] +
                           costs_.modeBits(last, mode) + extra;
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
                         std::vector<StreamEvent> &events, std::string &error) {
    const uint32_t width = settings_.width;
    const uint32_t maxRun = static_cast<uint32_t>(settings_.maxRun);
    if (ref.size() == cur.size() && std::equal(ref.begin(), ref.end(), cur.begin())) {
        planRepeatedRow(cur.size() - CHANGE_LIST_SENTINELS, events);
        return true;
    }
    costs_.refresh();

    // Merge the two change lists into the slots.
    const size_t curCount = cur.size() - CHANGE_LIST_SENTINELS, refCount = ref.size() - CHANGE_LIST_SENTINELS;
    slotPosition_.clear();
    slotCur_.clear();
    slotRef_.clear();
    slotOfCur_.assign(cur.size(), -1);
    slotOfRef_.assign(ref.size(), -1);
    size_t i = 0, j = 0;
    uint32_t position = 0;
    for (;;) {
        slotPosition_.push_back(position);
        slotCur_.push_back(static_cast<uint32_t>(i));
        slotRef_.push_back(static_cast<uint32_t>(j));
        const int32_t slot = static_cast<int32_t>(slotPosition_.size()) - 1;
        while (i < curCount && cur[i] == position)
            slotOfCur_[i++] = slot;
        while (j < refCount && ref[j] == position)
            slotOfRef_[j++] = slot;
        if (position >= width)
            break;
        position = std::min(i < curCount ? cur[i] : width, j < refCount ? ref[j] : width);
    }
    const int32_t endSlot = static_cast<int32_t>(slotPosition_.size()) - 1;
    for (size_t k = curCount; k < cur.size(); ++k)
        slotOfCur_[k] = endSlot;
    for (size_t k = refCount; k < ref.size(); ++k)
        slotOfRef_[k] = endSlot;
    const size_t nodeCount = 2 * slotPosition_.size();
    reached_.assign(nodeCount, 0);
    cost_.resize(nodeCount * MODES);
    backEdge_.resize(nodeCount * MODES);
    backMode_.resize(nodeCount * MODES);
    edges_.clear();

    const int32_t end = 2 * endSlot + 1;
    auto nodeOf = [&](int32_t slot, int32_t colour) { return slot == endSlot ? end : 2 * slot + colour; };
    const int32_t start = width == 0 ? 0 : 3; // width 0: a node apart from the end
    if (width == 0) {
        reached_.resize(nodeCount + 2, 0);
        cost_.resize((nodeCount + 2) * MODES);
        backEdge_.resize((nodeCount + 2) * MODES);
        backMode_.resize((nodeCount + 2) * MODES);
    }
    const int32_t startNode = width == 0 ? static_cast<int32_t>(nodeCount) : 1; // slot 0, colour 1
    (void)start;
    reached_[static_cast<size_t>(startNode)] = 1u << lastMode_;
    cost_[static_cast<size_t>(startNode) * MODES + static_cast<size_t>(lastMode_)] = 0;

    auto expand = [&](int32_t node, int32_t slot, int32_t colour, bool rowStart) {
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
                relax(node, nodeOf(slotOfRef_[ib + 1], colour), PASS, 0, 0, colour);
        }
        const int32_t m = verticalModeFor(a0, a1, b1, settings_);
        if (m >= 0)
            relax(node, a1 >= width ? end : nodeOf(slotOfCur_[ic], colour ^ 1), m, 0, 0, colour);
        if (a1 >= width) {
            if (width - a0 <= maxRun)
                relax(node, end, HORIZONTAL, width - a0, 0, colour);
            return;
        }
        const uint32_t a2 = std::min(cur[ic + 1], width);
        const uint32_t run1 = a1 - a0;
        if (run1 > maxRun)
            return;
        if (a2 >= width) {
            relax(node, end, HORIZONTAL, run1, 0, colour);
            if (a2 - a1 <= maxRun)
                relax(node, end, HORIZONTAL, run1, a2 - a1, colour);
        } else if (a2 - a1 <= maxRun) {
            relax(node, nodeOf(slotOfCur_[ic + 1], colour), HORIZONTAL, run1, a2 - a1, colour);
        }
    };

    if (width == 0) {
        expand(startNode, 0, 1, true);
    } else {
        for (int32_t slot = 0; slot < endSlot; ++slot) {
            // Colour 1 first: at the row start a vertical mode can flip to colour 0 in place.
            for (int32_t colour = 1; colour >= 0; --colour) {
                const int32_t node = 2 * slot + colour;
                if (reached_[static_cast<size_t>(node)] != 0)
                    expand(node, slot, colour, node == startNode);
            }
        }
    }

    int32_t mode = -1;
    for (uint32_t states = reached_[static_cast<size_t>(end)]; states != 0; states &= states - 1) {
        const int32_t s = __builtin_ctz(states);
        if (mode < 0 || cost_[static_cast<size_t>(end) * MODES + static_cast<size_t>(s)] <
                            cost_[static_cast<size_t>(end) * MODES + static_cast<size_t>(mode)])
            mode = s;
    }
    if (mode < 0) {
        error = "a run is longer than the longest codable run of " + std::to_string(maxRun) + " pixels";
        return false;
    }

    // Walk back from the end, then record the modes in row order.
    chosen_.clear();
    for (int32_t at = end; at != startNode;) {
        const size_t state = static_cast<size_t>(at) * MODES + static_cast<size_t>(mode);
        const Edge &edge = edges_[static_cast<size_t>(backEdge_[state])];
        const int8_t colour = static_cast<int8_t>(edge.from == startNode ? 1 : edge.from & 1);
        chosen_.push_back(edge.mode == HORIZONTAL
                              ? StreamEvent::horizontal(colour, static_cast<int32_t>(edge.run1),
                                                        static_cast<int32_t>(edge.run2))
                              : StreamEvent::vertical(edge.mode, colour));
        mode = backMode_[state];
        at = edge.from;
    }
    for (auto it = chosen_.rbegin(); it != chosen_.rend(); ++it)
        record(*it, events);
    return true;
}

} // namespace zorb
