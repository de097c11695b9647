#include "encoder/image_planner.h"

#include <algorithm>

#include "codec/pair_mode.h"
#include "codec/run_split.h"
#include "encoder/change_list.h"
#include "encoder/pair_plan.h"
#include "encoder/row_planner.h"

namespace zorb {

namespace {

inline constexpr size_t ROWS_PER_BATCH = 32;

RowPlanSettings rowSettings(const CodedRows &rows, const EncodeOptions &options, int32_t level2EscapeBits) {
    RowPlanSettings settings;
    settings.width = rows.width;
    settings.endOfRowRule = endOfRowHandBack(options.pairModeOrDefault());
    settings.maxRun = maxRunLength(level2EscapeBits);
    return settings;
}

} // namespace

bool planImage(const CodedRows &rows, const EncodeOptions &options, int32_t level2EscapeBits,
               const BatchSink &deliver, std::string &error) {
    const std::vector<CodedRow> coded = planPairs(rows, options.pairModeOrDefault(), options.interpolation);
    const uint32_t height = rows.height;
    // Each row's changes against its reference's: the first coded row's
    // reference is all colour 1, which has none.
    std::vector<uint32_t> refChanges, curChanges, nextChanges;
    const std::vector<uint8_t> allOnes(rows.rowBytes + 1, 0xFF);
    findChanges(allOnes.data(), rows.width, false, refChanges);
    if (!coded.empty())
        findChanges(rows.image(coded[0].y), rows.width, rows.invert, curChanges);
    RowPlanner planner(rowSettings(rows, options, level2EscapeBits));
    // About one mode per changing element; text pages have a few dozen per row.
    const size_t batchEvents = ROWS_PER_BATCH * std::min<size_t>(48, rows.width / 8 + 2);
    std::vector<StreamEvent> events;
    events.reserve(batchEvents);
    size_t lastBatch = 0; // dense pages have far more: the next batch is sized from the last
    for (size_t i = 0; i < coded.size(); ++i) {
        if (i % ROWS_PER_BATCH == 0 && !events.empty()) {
            lastBatch = events.size();
            if (!deliver(std::move(events)))
                return false;
            if (options.onProgress)
                options.onProgress(coded[i].y, height);
            events.clear(); // moved from: empty, without its storage
            events.reserve(std::max(batchEvents, lastBatch + lastBatch / 4));
        }
        const bool last = i + 1 == coded.size();
        if (!last)
            findChanges(rows.image(coded[i + 1].y), rows.width, rows.invert, nextChanges);
        if (coded[i].flagBefore >= 0)
            events.push_back(StreamEvent::pairFlagBit(static_cast<uint8_t>(coded[i].flagBefore)));
        if (!planner.planRow(refChanges, curChanges, last ? nullptr : &nextChanges, events, error)) {
            error = "row " + std::to_string(coded[i].y) + ": " + error;
            return false;
        }
        refChanges.swap(curChanges);
        curChanges.swap(nextChanges);
    }
    if (!events.empty() && !deliver(std::move(events)))
        return false;
    if (options.onProgress)
        options.onProgress(height, height);
    return true;
}

} // namespace zorb
