#include "encoder/v0_runs.h"

#include <algorithm>

namespace zorb {

void groupV0Runs(std::vector<StreamEvent> &events, int32_t minimumRun) {
    // The current run of V0 modes: its first event and length; flag bits
    // between them are skipped when the run is cut into V0_RUNs.
    size_t first = 0;
    int32_t length = 0;
    auto flush = [&] {
        size_t i = first;
        while (length > 0 && length >= minimumRun) {
            const int32_t count = std::min(length, MAX_V0_RUN_COUNT);
            events[i].v0RunCount = static_cast<uint8_t>(count);
            length -= count;
            // On to the V0 that starts the rest of the run.
            for (int32_t seen = 0; seen < count; ++i)
                if (events[i].kind == StreamEvent::Kind::mode)
                    ++seen;
            while (length > 0 && events[i].kind != StreamEvent::Kind::mode)
                ++i;
        }
        length = 0;
    };
    for (size_t i = 0; i < events.size(); ++i) {
        const StreamEvent &event = events[i];
        if (event.kind != StreamEvent::Kind::mode)
            continue;
        if (event.mode == V0 && !event.deferred) {
            if (length++ == 0)
                first = i;
        } else {
            flush();
        }
    }
    flush();
}

} // namespace zorb
