// Converting many files at once, as zorb decode and zorb encode do with
// several inputs and -o DIR: the inputs a --list file names, where each
// output goes, and a pool of threads that converts them side by side and
// keeps going past failures.
#ifndef ZORB_TOOLS_BATCH_H
#define ZORB_TOOLS_BATCH_H

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "progress.h"
#include "status.h"

namespace zorb::tool {

struct ConversionJob {
    std::string input;
    std::string output;
};

// The inputs that a --list file names, one a line; empty lines are skipped.
Status readInputList(const std::string &path, std::vector<std::string> &inputs);

// Where the results of a command go: all into one file, or each into a
// file of its own in a directory.
enum class OutputShape { oneFile, directory };

// The one place that decides it. An output that is a directory, or ends in
// '/', takes one file per input. Otherwise one input goes to output itself;
// several go there only in a format that holds pages (formatHoldsPages: a
// document); for any other format there is no answer and the failure says
// why: a directory is never made from a name that looks like a file.
Status outputShape(size_t inputCount, const std::string &output, bool formatHoldsPages, OutputShape &shape);

// The output for each input. For a directory each result is
// DIR/BASENAME + extension; for one file, output itself (with several
// inputs, of a document, every job names it: the caller writes it once). A
// failure says what is wrong with the command line: the shape's problem,
// two inputs that would share one output, or an output that is one of the
// inputs.
Status planOutputs(const std::vector<std::string> &inputs, const std::string &output, const std::string &extension,
                   std::vector<ConversionJob> &jobs, bool formatHoldsPages = false);

// Whether the results go into a directory (as planOutputs puts them).
bool outputsGoToDirectory(const std::vector<std::string> &inputs, const std::string &output,
                          bool formatHoldsPages = false);

// Fails when writing an output would replace one of the inputs (the same
// file: same device and inode, through any link; "-" is stdin). Only
// regular files count: a device may be read and written.
Status outputThatIsAnInput(const std::vector<std::string> &inputs, const std::vector<ConversionJob> &jobs);

// Creates the output directory (and its parents) when it is missing.
Status makeOutputDirectory(const std::string &directory);

// The number of threads when -j is not given: one per core.
unsigned defaultJobCount();

// Converts one file. rows, when not null, is the bar for this file's rows
// (given only when there is one job). A failure names the file its
// message is about: the input, or the output when it could not be written.
using ConversionWork = std::function<Status(const ConversionJob &job, ProgressBar *rows)>;

// Runs work for every job on up to threads threads, prints each failure as
// "FILE: reason" on stderr and returns how many failed. Running out of
// memory (std::bad_alloc, std::length_error) fails that job only, as
// "INPUT: out of memory". A progress bar
// (files, or rows of a single file) shows when showProgress is set.
size_t runConversions(const std::vector<ConversionJob> &jobs, unsigned threads, bool showProgress,
                      const ConversionWork &work);

} // namespace zorb::tool

#endif
