#include "encoder/v0_runs.h"

#include <algorithm>

namespace zorb {

void groupV0Runs(std::vector<StreamEvent> &events, int32_t minimumRun) {
    std::vector<size_t> run; // indices of the current run of V0 modes
    auto flush = [&] {
        size_t start = 0;
        while (run.size() - start >= static_cast<size_t>(minimumRun)) {
            const size_t count = std::min<size_t>(run.size() - start, MAX_V0_RUN_COUNT);
            events[run[start]].v0RunCount = static_cast<uint8_t>(count);
            start += count;
        }
        run.clear();
    };
    for (size_t i = 0; i < events.size(); ++i) {
        const StreamEvent &event = events[i];
        if (event.kind != StreamEvent::Kind::mode)
            continue;
        if (event.mode == V0 && !event.deferred) {
            run.push_back(i);
        } else {
            flush();
        }
    }
    flush();
}

} // namespace zorb
