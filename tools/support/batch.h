// Converting many files at once, as zorb decode and zorb encode do with
// several inputs and -o DIR: where each output goes, and a pool of
// threads that converts them side by side and keeps going past failures.
#ifndef ZORB_TOOLS_BATCH_H
#define ZORB_TOOLS_BATCH_H

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "progress.h"

namespace zorb::tool {

struct ConversionJob {
    std::string input;
    std::string output;
    uint32_t page = 0; // the page of a multi-page input, from 0
};

// The output for each input. With several inputs, or when output is a
// directory (or ends in '/'), each result is DIR/BASENAME + extension;
// otherwise the single input goes to output itself. Returns "" or what is
// wrong with the command line (two inputs that would share one output).
std::string planOutputs(const std::vector<std::string> &inputs, const std::string &output,
                        const std::string &extension, std::vector<ConversionJob> &jobs);

// Whether planOutputs put the results in a directory.
bool outputsGoToDirectory(const std::vector<std::string> &inputs, const std::string &output);

// Creates the output directory (and its parents) when it is missing.
bool makeOutputDirectory(const std::string &directory, std::string &error);

// The number of threads when -j is not given: one per core.
unsigned defaultJobCount();

// Why one file failed: the file the message is about (the input, or the
// output when it could not be written) and the reason.
struct ConversionFailure {
    std::string file;
    std::string reason;
};
using ConversionResult = std::optional<ConversionFailure>; // nothing: success

// Converts one file. rows, when not null, is the bar for this file's rows
// (given only when there is one job).
using ConversionWork = std::function<ConversionResult(const ConversionJob &job, ProgressBar *rows)>;

// Runs work for every job on up to threads threads, prints each failure as
// "FILE: reason" on stderr and returns how many failed. A progress bar
// (files, or rows of a single file) shows when showProgress is set.
size_t runConversions(const std::vector<ConversionJob> &jobs, unsigned threads, bool showProgress,
                      const ConversionWork &work);

} // namespace zorb::tool

#endif
