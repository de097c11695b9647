#include "batch.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <set>
#include <thread>

namespace zorb::tool {

namespace fs = std::filesystem;

bool outputsGoToDirectory(const std::vector<std::string> &inputs, const std::string &output) {
    std::error_code error;
    return inputs.size() > 1 || (!output.empty() && output.back() == '/') || fs::is_directory(output, error);
}

std::string planOutputs(const std::vector<std::string> &inputs, const std::string &output,
                        const std::string &extension, std::vector<ConversionJob> &jobs) {
    jobs.clear();
    if (!outputsGoToDirectory(inputs, output)) {
        jobs.push_back({inputs.front(), output});
        return {};
    }
    std::set<std::string> taken;
    for (const std::string &input : inputs) {
        if (input == "-")
            return "the output of '-' (stdin) needs a file name, not a directory";
        const fs::path name = fs::path(input).filename().replace_extension(extension);
        const std::string target = (fs::path(output) / name).string();
        if (!taken.insert(fs::path(target).lexically_normal().string()).second)
            return "two inputs would both be written to " + target;
        jobs.push_back({input, target});
    }
    return {};
}

bool makeOutputDirectory(const std::string &directory, std::string &error) {
    std::error_code code;
    if (fs::is_directory(directory, code))
        return true;
    fs::create_directories(directory, code);
    if (code) {
        error = code.message();
        return false;
    }
    return true;
}

unsigned defaultJobCount() { return std::max(1u, std::thread::hardware_concurrency()); }

size_t runConversions(const std::vector<ConversionJob> &jobs, unsigned threads, bool showProgress,
                      const ConversionWork &work) {
    const bool single = jobs.size() == 1;
    ProgressBar bar(showProgress, single ? "rows" : "files", single ? 0 : jobs.size());
    std::atomic<size_t> next{0};
    std::atomic<size_t> failed{0};
    auto worker = [&] {
        for (size_t i = next++; i < jobs.size(); i = next++) {
            if (const ConversionResult failure = work(jobs[i], single ? &bar : nullptr)) {
                ++failed;
                bar.printLine(failure->file + ": " + failure->reason);
            }
            if (!single)
                bar.advance();
        }
    };
    const unsigned count = std::clamp<unsigned>(threads, 1, static_cast<unsigned>(std::max<size_t>(jobs.size(), 1)));
    std::vector<std::thread> pool;
    for (unsigned t = 1; t < count; ++t)
        pool.emplace_back(worker);
    worker();
    for (std::thread &thread : pool)
        thread.join();
    bar.finish();
    return failed;
}

} // namespace zorb::tool
