#include "encoder/row_planner.h"

#include <cstring>

#include "lines/mode_geometry.h"
#include "lines/row_scan.h"

namespace zorb {

namespace {

// The next changing element of curLine from a0 for a row in colour: the
// first pixel at or after a0 whose colour is not colour, or width.
inline uint32_t nextChange(const uint8_t *line, uint32_t width, uint32_t a0, int32_t colour) {
    if (a0 >= width)
        return width;
    if (pixelAt(line, a0) != colour)
        return a0;
    return a0 + runAt(line, width, a0);
}

// The vertical mode that lands exactly on a1 from b1, or -1.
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

bool planRow(const uint8_t *refLine, const uint8_t *curLine, const RowPlanSettings &s,
             std::vector<StreamEvent> &events, std::string &error) {
    const uint32_t width = s.width;
    uint32_t a0 = 0;
    int8_t colour = 1;
    uint32_t b1 = initialB1(refLine, width);
    do {
        const uint32_t a1 = nextChange(curLine, width, a0, colour);
        if (b1 < width) {
            const uint32_t b2 = b1 + runAt(refLine, width, b1);
            if (b2 < a1) {
                events.push_back(StreamEvent::vertical(PASS, colour));
                a0 = b2;
                b1 = findB1(refLine, width, a0, colour);
                continue;
            }
        }
        const int32_t m = verticalModeFor(a0, a1, b1, s);
        if (m >= 0) {
            events.push_back(StreamEvent::vertical(m, colour));
            a0 = a1;
            colour = static_cast<int8_t>(colour ^ 1);
        } else {
            uint32_t run1, run2, a2;
            if (a1 >= width) {
                run1 = width - a0;
                run2 = 0;
                a2 = width;
            } else {
                a2 = a1 + runAt(curLine, width, a1);
                run1 = a1 - a0;
                run2 = a2 >= width ? 0 : a2 - a1;
            }
            if (run1 > static_cast<uint32_t>(s.maxRun) || run2 > static_cast<uint32_t>(s.maxRun)) {
                error = "a run of " + std::to_string(run1 > static_cast<uint32_t>(s.maxRun) ? run1 : run2) +
                        " pixels is longer than the longest codable run of " + std::to_string(s.maxRun);
                return false;
            }
            events.push_back(StreamEvent::horizontal(colour, static_cast<int32_t>(run1),
                                                     static_cast<int32_t>(run2)));
            a0 = a2;
        }
        if (a0 < width)
            b1 = findB1(refLine, width, a0, colour);
    } while (a0 < width);
    return true;
}

bool replayRow(const uint8_t *refLine, const std::vector<StreamEvent> &events, size_t first,
               const RowPlanSettings &s, uint8_t *line, size_t lineBytes) {
    const uint32_t width = s.width;
    const uint64_t bufferPixels = 8 * static_cast<uint64_t>(lineBytes);
    std::memset(line, 0, lineBytes);
    uint32_t a0 = 0;
    int32_t colour = 1;
    uint32_t b1 = initialB1(refLine, width);
    for (size_t i = first; i < events.size(); ++i) {
        const StreamEvent &event = events[i];
        if (event.kind != StreamEvent::Kind::mode)
            return false;
        if (event.colour != colour)
            return false;
        const int32_t m = event.mode;
        if (m <= VL4) {
            const ModeLanding landing = verticalLanding(m, a0, b1, width, s.endOfRowRule);
            if (colour == 1)
                paint(line, bufferPixels, a0, landing.a1 - a0);
            a0 = landing.a1;
            colour ^= 1;
        } else if (m == HORIZONTAL) {
            if (colour == 1)
                paint(line, bufferPixels, a0, static_cast<uint32_t>(event.run1));
            a0 += static_cast<uint32_t>(event.run1);
            uint32_t r2 = static_cast<uint32_t>(event.run2);
            if (r2 == 0)
                r2 = a0 < width ? width - a0 : 0;
            if (colour == 0)
                paint(line, bufferPixels, a0, r2);
            a0 += r2;
        } else {
            const ModeLanding landing = passLanding(refLine, width, b1);
            if (colour == 1)
                paint(line, bufferPixels, a0, landing.a1 - a0);
            a0 = landing.a1;
        }
        if (a0 >= width)
            return i + 1 == events.size();
        b1 = findB1(refLine, width, a0, colour);
    }
    return false;
}

} // namespace zorb
