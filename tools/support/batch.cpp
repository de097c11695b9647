/*
 * Plans which output each input gets, then converts the files on a pool of threads. outputShape
 * chooses between one file and a directory, and both planOutputs and outputsGoToDirectory ask it,
 * so their answers agree. planOutputs builds the job list and ends by checking that no output is
 * also an input. runConversions takes such a list; its workers share an atomic index, a failure
 * count and the progress bar.
 */
#include "batch.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <new>
#include <set>
#include <stdexcept>
#include <thread>

#include "file_io.h"

namespace zorb::tool {

namespace fs = std::filesystem;

Status readInputList(const std::string &path, std::vector<std::string> &inputs) {
    std::vector<uint8_t> bytes;
    if (Status status = readWholeFile(path == "-" ? "/dev/stdin" : path, bytes); !status)
        return status;
    std::string line;
    // The loop runs one step past the last byte, so a final line without a newline is kept: for
    // the bytes a, newline, b it stores a at i = 1 and b at i = 3.
    for (size_t i = 0; i <= bytes.size(); ++i) {
        if (i == bytes.size() || bytes[i] == '\n') {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (!line.empty())
                inputs.push_back(line);
            line.clear();
        } else {
            line += static_cast<char>(bytes[i]);
        }
    }
    return {};
}

Status outputShape(size_t inputCount, const std::string &output, bool formatHoldsPages, OutputShape &shape) {
    std::error_code error;
    if ((!output.empty() && output.back() == '/') || fs::is_directory(output, error)) {
        shape = OutputShape::directory;
        return {};
    }
    if (inputCount <= 1 || formatHoldsPages) {
        shape = OutputShape::oneFile;
        return {};
    }
    // symlink_status does not follow links, so a dangling link counts as existing and gets the
    // first message.
    return Failure{fs::exists(fs::symlink_status(output, error))
                       ? "several inputs need a directory for their outputs, and " + output + " is not one"
                       : "several inputs need a directory for their outputs: end " + output +
                             " with '/' to make it, or create the directory first"};
}

bool outputsGoToDirectory(const std::vector<std::string> &inputs, const std::string &output, bool formatHoldsPages) {
    OutputShape shape = OutputShape::oneFile;
    return outputShape(inputs.size(), output, formatHoldsPages, shape) && shape == OutputShape::directory;
}

namespace {

struct FileId {
    dev_t device;
    ino_t inode;
    bool operator<(const FileId &other) const {
        // Inode numbers are unique only within one device, so both fields take part in the order.
        return device != other.device ? device < other.device : inode < other.inode;
    }
};

// The regular file a name opens (through links), if any.
std::optional<FileId> regularFileOf(const std::string &name) {
    struct stat info {};
    // For stdin the open descriptor is examined, so a regular file redirected into it is
    // recognised as well.
    const int status = name == "-" ? ::fstat(STDIN_FILENO, &info) : ::stat(name.c_str(), &info);
    if (status != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    return FileId{info.st_dev, info.st_ino};
}

} // namespace

Status outputThatIsAnInput(const std::vector<std::string> &inputs, const std::vector<ConversionJob> &jobs) {
    std::map<FileId, std::string> inputFiles;
    for (const std::string &input : inputs) {
        if (const std::optional<FileId> id = regularFileOf(input))
            inputFiles.emplace(*id, input == "-" ? "stdin" : input);
    }
    for (const ConversionJob &job : jobs) {
        if (job.output == "-")
            continue; // the shell has opened it already
        const std::optional<FileId> id = regularFileOf(job.output);
        if (!id)
            continue;
        if (auto found = inputFiles.find(*id); found != inputFiles.end())
            return Failure{"the output " + job.output + " is the input " + found->second +
                           " (the same file); writing it would destroy the input"};
    }
    return {};
}

Status planOutputs(const std::vector<std::string> &inputs, const std::string &output, const std::string &extension,
                   std::vector<ConversionJob> &jobs, bool formatHoldsPages) {
    jobs.clear();
    OutputShape shape = OutputShape::oneFile;
    if (Status status = outputShape(inputs.size(), output, formatHoldsPages, shape); !status)
        return status;
    if (shape == OutputShape::oneFile) {
        for (const std::string &input : inputs)
            jobs.push_back({input, output});
        return outputThatIsAnInput(inputs, jobs);
    }
    std::set<std::string> taken;
    for (const std::string &input : inputs) {
        if (input == "-")
            return Failure{"the output of '-' (stdin) needs a file name, not a directory"};
        const fs::path name = fs::path(input).filename().replace_extension(extension);
        const std::string target = (fs::path(output) / name).string();
        // With a/x.zb and b/x.zb both targets are x plus the extension in the same directory, and
        // the second insert finds the name taken.
        if (!taken.insert(fs::path(target).lexically_normal().string()).second)
            return Failure{"two inputs would both be written to " + target};
        jobs.push_back({input, target});
    }
    return outputThatIsAnInput(inputs, jobs);
}

Status makeOutputDirectory(const std::string &directory) {
    std::error_code code;
    if (fs::is_directory(directory, code))
        return {};
    fs::create_directories(directory, code);
    // create_directories clears the code on success, so an error left by the is_directory test
    // above does not count here.
    if (code)
        return Failure{code.message()};
    return {};
}

// hardware_concurrency may return 0 when the number is unknown.
unsigned defaultJobCount() { return std::max(1u, std::thread::hardware_concurrency()); }

size_t runConversions(const std::vector<ConversionJob> &jobs, unsigned threads, bool showProgress,
                      const ConversionWork &work) {
    const bool single = jobs.size() == 1;
    ProgressBar bar(showProgress, single ? "rows" : "files", single ? 0 : jobs.size());
    std::atomic<size_t> next{0};
    std::atomic<size_t> failed{0};
    auto worker = [&] {
        // next++ hands each index to exactly one worker, and a worker stops at its first index
        // past the end.
        for (size_t i = next++; i < jobs.size(); i = next++) {
            Status status;
            // An exception that left a pool thread would end the whole process, so running out of
            // memory becomes a failure of this job and the worker goes on.
            try {
                status = work(jobs[i], single ? &bar : nullptr);
            } catch (const std::bad_alloc &) {
                status = Failure{"out of memory", jobs[i].input};
            } catch (const std::length_error &) {
                status = Failure{"out of memory", jobs[i].input};
            }
            if (!status) {
                ++failed;
                bar.printLine(status.failure().file + ": " + status.reason());
            }
            if (!single)
                bar.advance();
        }
    };
    // 8 threads for 3 jobs gives 3, and 0 threads gives 1. The inner max keeps the upper bound at
    // 1 for an empty list, since clamp needs low <= high.
    const unsigned count = std::clamp<unsigned>(threads, 1, static_cast<unsigned>(std::max<size_t>(jobs.size(), 1)));
    std::vector<std::thread> pool;
    // Counting starts at 1 because the calling thread works too: a count of 4 starts 3 threads.
    for (unsigned t = 1; t < count; ++t)
        pool.emplace_back(worker);
    worker();
    // The workers use this function's locals by reference, so they must all end before the bar is
    // finished and failed is read.
    for (std::thread &thread : pool)
        thread.join();
    bar.finish();
    return failed;
}

} // namespace zorb::tool
