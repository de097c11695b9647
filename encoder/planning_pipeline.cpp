#include "encoder/planning_pipeline.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

#include "encoder/image_planner.h"
#include "encoder/mode_stream_sink.h"

namespace zorb {

namespace {

// The batches between the planning thread and the writer. The planner
// waits while MAX_QUEUED batches are queued, so that a planner faster than
// the writer holds a few batches, not the image.
class BatchQueue {
public:
    static constexpr size_t MAX_QUEUED = 8;

    // Planner side: false once the writer has stopped the planning.
    bool push(std::vector<StreamEvent> &&batch) {
        {
            std::unique_lock<std::mutex> hold(lock_);
            space_.wait(hold, [&] { return batches_.size() < MAX_QUEUED || stop_; });
            if (stop_)
                return false;
            batches_.push_back(std::move(batch));
        }
        ready_.notify_one();
        return true;
    }
    // Planner side, last: how the planning ended.
    void close(bool planned, std::string error, std::exception_ptr failure) {
        {
            const std::lock_guard<std::mutex> hold(lock_);
            done_ = true;
            planned_ = planned || stop_;
            error_ = std::move(error);
            failure_ = failure;
        }
        ready_.notify_one();
    }
    // Writer side: the next batch (empty when none came); false once the
    // planning has ended and every batch is taken.
    bool pop(std::vector<StreamEvent> &batch) {
        bool more;
        {
            std::unique_lock<std::mutex> hold(lock_);
            ready_.wait(hold, [&] { return !batches_.empty() || done_; });
            if (!batches_.empty()) {
                batch = std::move(batches_.front());
                batches_.pop_front();
            }
            more = !(done_ && batches_.empty());
        }
        space_.notify_one();
        return more;
    }
    void stop() {
        {
            const std::lock_guard<std::mutex> hold(lock_);
            stop_ = true;
        }
        space_.notify_all();
    }
    // After the planner is joined.
    bool planned() const { return planned_; }
    const std::string &error() const { return error_; }
    std::exception_ptr failure() const { return failure_; }

private:
    std::mutex lock_;
    std::condition_variable ready_, space_;
    std::deque<std::vector<StreamEvent>> batches_;
    bool done_ = false, planned_ = false, stop_ = false;
    std::string error_;
    std::exception_ptr failure_; // thrown while planning, rethrown by the writer
};

// However planAndWrite is left, the planner is stopped and joined first.
struct JoinOnExit {
    std::thread &thread;
    BatchQueue &queue;
    ~JoinOnExit() {
        if (thread.joinable()) {
            queue.stop();
            thread.join();
        }
    }
};

void planIntoQueue(const CodedRows &rows, const EncodeOptions &options, int32_t level2EscapeBits,
                   BatchQueue &queue) {
    std::string planError;
    bool planned = false;
    std::exception_ptr failure;
    try {
        planned = planImage(
            rows, options, level2EscapeBits,
            [&queue](std::vector<StreamEvent> &&batch) { return queue.push(std::move(batch)); }, planError);
    } catch (...) {
        failure = std::current_exception();
    }
    queue.close(planned, std::move(planError), failure);
}

} // namespace

bool planAndWrite(const CodedRows &rows, const EncodeOptions &options, int32_t level2EscapeBits,
                  std::vector<uint8_t> &file, std::string &error, bool &planFailed) {
    ModeStreamSink sink(file, level2EscapeBits, true);
    std::string writeError;
    bool written = true;
    auto write = [&](const std::vector<StreamEvent> &batch) {
        written = written && sink.add(batch.data(), batch.size(), writeError);
        return written;
    };
    BatchQueue queue;
    std::thread planner;
    const JoinOnExit joinOnExit{planner, queue};
    try {
        planner = std::thread([&] { planIntoQueue(rows, options, level2EscapeBits, queue); });
    } catch (const std::system_error &) {
        // No thread: plan and write on this one.
        std::string planError;
        if (!planImage(rows, options, level2EscapeBits, write, planError)) {
            planFailed = written;
            error = written ? planError : writeError;
            return false;
        }
        return sink.finish(error);
    }
    for (bool more = true; more;) {
        std::vector<StreamEvent> batch;
        more = queue.pop(batch);
        if (written && !batch.empty() && !write(batch))
            queue.stop();
    }
    planner.join();
    if (queue.failure())
        std::rethrow_exception(queue.failure());
    if (!written) {
        error = writeError;
        return false;
    }
    if (!queue.planned()) {
        planFailed = true;
        error = queue.error();
        return false;
    }
    return sink.finish(error);
}

} // namespace zorb
