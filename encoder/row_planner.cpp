#include "encoder/row_planner.h"

#include <algorithm>
#include <limits>

#include "encoder/change_list.h"
#include "lines/mode_geometry.h"

namespace zorb {

namespace {

constexpr float UNREACHED = std::numeric_limits<float>::infinity();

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

RowPlanner::RowPlanner(const RowPlanSettings &settings) : settings_(settings) {
    nodeIndex_[0].assign(static_cast<size_t>(settings.width) + 1, -1);
    nodeIndex_[1].assign(static_cast<size_t>(settings.width) + 1, -1);
}

int32_t RowPlanner::nodeAt(uint32_t a0, int8_t colour, uint32_t refHint, uint32_t curHint) {
    // Every position at or past the end of the row is the one end node.
    const uint32_t key = std::min(a0, settings_.width);
    const int8_t keyColour = a0 >= settings_.width ? 1 : colour;
    int32_t &index = nodeIndex_[keyColour][key];
    if (index < 0) {
        index = static_cast<int32_t>(nodes_.size());
        Node node;
        node.a0 = key;
        node.colour = keyColour;
        node.rowStart = false;
        node.refHint = refHint;
        node.curHint = curHint;
        std::fill(std::begin(node.cost), std::end(node.cost), UNREACHED);
        nodes_.push_back(node);
        if (key < settings_.width) {
            pending_.push_back(index);
            // Lowest a0 first; at the row start colour 1 comes before colour 0.
            std::push_heap(pending_.begin(), pending_.end(), [this](int32_t x, int32_t y) {
                return nodes_[x].a0 != nodes_[y].a0 ? nodes_[x].a0 > nodes_[y].a0
                                                    : nodes_[x].colour < nodes_[y].colour;
            });
        }
    }
    return index;
}

void RowPlanner::relax(int32_t from, int32_t to, int32_t mode, uint32_t run1, uint32_t run2, int8_t colour) {
    const int32_t edge = static_cast<int32_t>(edges_.size());
    edges_.push_back({from, mode, run1, run2});
    float extra = 0;
    if (mode == HORIZONTAL)
        extra = costs_.runBits(colour, run1) + costs_.runBits(1 - colour, run2);
    const Node &source = nodes_[from];
    Node &target = nodes_[to];
    for (int32_t last = 0; last < CostModel::MODES; ++last) {
        if (source.cost[last] == UNREACHED)
            continue;
        const float cost = source.cost[last] + costs_.modeBits(last, mode) + extra;
        if (cost < target.cost[mode]) {
            target.cost[mode] = cost;
            target.backEdge[mode] = edge;
            target.backMode[mode] = static_cast<int8_t>(last);
        }
    }
}

bool RowPlanner::planRow(const std::vector<uint32_t> &ref, const std::vector<uint32_t> &cur,
                         std::vector<StreamEvent> &events, std::string &error) {
    const uint32_t width = settings_.width;
    const uint32_t maxRun = static_cast<uint32_t>(settings_.maxRun);
    for (const Node &node : nodes_)
        nodeIndex_[node.colour][node.a0] = -1;
    nodes_.clear();
    edges_.clear();
    pending_.clear();

    const auto later = [this](int32_t x, int32_t y) {
        return nodes_[x].a0 != nodes_[y].a0 ? nodes_[x].a0 > nodes_[y].a0 : nodes_[x].colour < nodes_[y].colour;
    };
    // The end node first, then the row start (a row of width 0 starts at its end).
    const int32_t end = nodeAt(width, 1, 0, 0);
    int32_t start = end;
    if (width > 0) {
        start = nodeAt(0, 1, 0, 0);
        nodes_[start].rowStart = true;
    } else {
        // Width 0: one mode, V0 at b1 = width.
        nodes_.push_back(nodes_[end]);
        start = static_cast<int32_t>(nodes_.size()) - 1;
        nodes_[start].rowStart = true;
        pending_.push_back(start);
    }
    nodes_[start].cost[lastMode_] = 0;

    while (!pending_.empty()) {
        std::pop_heap(pending_.begin(), pending_.end(), later);
        const int32_t from = pending_.back();
        pending_.pop_back();
        const Node node = nodes_[from];
        const uint32_t a0 = node.a0;
        const int8_t colour = node.colour;
        // a1: the next change of the row away from colour; b1 and b2 on the reference.
        const uint32_t ic = firstChangeAway(cur, node.curHint, a0, colour, true);
        const uint32_t a1 = std::min(cur[ic], width);
        const uint32_t ib = firstChangeAway(ref, node.refHint, a0, colour, node.rowStart);
        const uint32_t b1 = std::min(ref[ib], width);

        if (b1 < width) {
            const uint32_t b2 = std::min(ref[ib + 1], width);
            if (b2 < a1 || (b2 == width && a1 == width))
                relax(from, nodeAt(b2, colour, ib + 1, ic), PASS, 0, 0, colour);
        }
        const int32_t m = verticalModeFor(a0, a1, b1, settings_);
        if (m >= 0)
            relax(from, nodeAt(a1, static_cast<int8_t>(colour ^ 1), ib, ic), m, 0, 0, colour);
        if (a1 >= width) {
            if (width - a0 <= maxRun)
                relax(from, end, HORIZONTAL, width - a0, 0, colour);
        } else {
            const uint32_t a2 = std::min(cur[ic + 1], width);
            const uint32_t run1 = a1 - a0;
            if (run1 <= maxRun) {
                if (a2 >= width) {
                    relax(from, end, HORIZONTAL, run1, 0, colour);
                    if (a2 - a1 <= maxRun)
                        relax(from, end, HORIZONTAL, run1, a2 - a1, colour);
                } else if (a2 - a1 <= maxRun) {
                    relax(from, nodeAt(a2, colour, ib, ic + 1), HORIZONTAL, run1, a2 - a1, colour);
                }
            }
        }
    }

    const Node &last = nodes_[end];
    int32_t mode = -1;
    for (int32_t s = 0; s < CostModel::MODES; ++s)
        if (last.cost[s] != UNREACHED && (mode < 0 || last.cost[s] < last.cost[mode]))
            mode = s;
    if (mode < 0) {
        error = "a run is longer than the longest codable run of " + std::to_string(maxRun) + " pixels";
        return false;
    }

    // Walk back from the end, then write the modes in row order.
    chosen_.clear();
    for (int32_t at = end; at != start;) {
        const Node &node = nodes_[at];
        const Edge &edge = edges_[static_cast<size_t>(node.backEdge[mode])];
        const int8_t colour = nodes_[edge.from].colour;
        chosen_.push_back(edge.mode == HORIZONTAL
                              ? StreamEvent::horizontal(colour, static_cast<int32_t>(edge.run1),
                                                        static_cast<int32_t>(edge.run2))
                              : StreamEvent::vertical(edge.mode, colour));
        mode = node.backMode[mode];
        at = edge.from;
    }
    for (auto it = chosen_.rbegin(); it != chosen_.rend(); ++it) {
        costs_.countMode(lastMode_, it->mode);
        lastMode_ = it->mode;
        if (it->mode == HORIZONTAL) {
            costs_.countRun(it->colour, static_cast<uint32_t>(it->run1));
            costs_.countRun(1 - it->colour, static_cast<uint32_t>(it->run2));
        }
        events.push_back(*it);
    }
    return true;
}

} // namespace zorb
