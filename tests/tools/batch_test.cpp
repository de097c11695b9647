// Output naming, the conversion pool and the progress bar.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <unistd.h>

#include "batch.h"
#include "progress.h"

namespace zorb::tool {
namespace {

namespace fs = std::filesystem;

// A lone input takes the output name as it is, unless that is an existing directory or ends in
// '/'. Then the result is the input's base name with its last extension replaced: b.x.zorb becomes
// b.x.png, and c, which has no extension, gains one.
TEST(PlanOutputs, WhereEachResultGoes) {
    const fs::path dir = fs::temp_directory_path() / ("zorb_batch_" + std::to_string(getpid()));
    fs::create_directories(dir);
    struct Case {
        std::vector<std::string> inputs;
        std::string output;
        std::vector<std::string> expected;
    } cases[] = {
        {{"in/a.zorb"}, "out.png", {"out.png"}},
        {{"in/a.zorb"}, dir.string(), {(dir / "a.png").string()}},
        {{"in/a.zorb"}, "new/", {"new/a.png"}},
        {{"in/a.zorb", "b.x.zorb", "c"}, "new/", {"new/a.png", "new/b.x.png", "new/c.png"}},
        {{"in/a.zorb", "in/b.zorb"}, dir.string(), {(dir / "a.png").string(), (dir / "b.png").string()}},
    };
    for (const Case &c : cases) {
        std::vector<ConversionJob> jobs;
        EXPECT_EQ(planOutputs(c.inputs, c.output, ".png", jobs).line(), "");
        // This check is fatal because the loop below indexes c.expected by the positions in jobs.
        ASSERT_EQ(jobs.size(), c.expected.size());
        for (size_t i = 0; i < jobs.size(); ++i) {
            EXPECT_EQ(jobs[i].input, c.inputs[i]);
            EXPECT_EQ(jobs[i].output, c.expected[i]);
        }
    }
    fs::remove_all(dir);
}

// The inputs' directories are dropped when names are formed, so x/page and y/page meet in
// out/page.tif; page.png and page.tif meet once their extensions are replaced. The input '-' has
// no base name to build on.
TEST(PlanOutputs, OutputsThatCannotBeNamedAreUsageErrors) {
    std::vector<ConversionJob> jobs;
    EXPECT_EQ(planOutputs({"x/page.zorb", "y/page.zorb"}, "out/", ".tif", jobs).line(),
              "two inputs would both be written to out/page.tif");
    EXPECT_EQ(planOutputs({"x/page.png", "x/page.tif"}, "out/", ".zorb", jobs).line(),
              "two inputs would both be written to out/page.zorb");
    EXPECT_EQ(planOutputs({"-"}, "out/", ".zorb", jobs).line(),
              "the output of '-' (stdin) needs a file name, not a directory");
}

// Several inputs never make a directory out of a name that looks like a
// file: the name must end in '/' or be a directory already.
TEST(PlanOutputs, SeveralInputsNeedADirectory) {
    const fs::path dir = fs::temp_directory_path() / ("zorb_shape_" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::string file = (dir / "out.png").string();
    // An empty regular file is enough: the case needs a name that exists and is not a directory,
    // beside missing, which does not exist.
    std::FILE *made = std::fopen(file.c_str(), "w");
    ASSERT_NE(made, nullptr);
    std::fclose(made);
    const std::string missing = (dir / "new.png").string();
    // shape is nullopt where a refusal is expected, and problem is a piece of its message. An
    // empty problem is found in any string, so the accepted cases rest on shape alone.
    struct Case {
        std::string output;
        bool holdsPages;
        std::optional<OutputShape> shape;
        const char *problem;
    } cases[] = {
        {missing, false, std::nullopt, "end "},
        {file, false, std::nullopt, "is not one"},
        {missing + "/", false, OutputShape::directory, ""},
        {dir.string(), false, OutputShape::directory, ""},
        {missing, true, OutputShape::oneFile, ""}, // a document holds the pages
    };
    for (const Case &c : cases) {
        OutputShape shape = OutputShape::oneFile;
        const Status status = outputShape(2, c.output, c.holdsPages, shape);
        EXPECT_EQ(status ? std::optional(shape) : std::nullopt, c.shape) << c.output;
        EXPECT_NE(status.line().find(c.problem), std::string::npos) << c.output << ": " << status.line();
        std::vector<ConversionJob> jobs;
        // planOutputs gets the same two-input question and has to accept or refuse just as
        // outputShape did.
        const Status planned = planOutputs({"a.zorb", "b.zorb"}, c.output, ".png", jobs, c.holdsPages);
        EXPECT_EQ(planned.ok(), c.shape.has_value()) << c.output << ": " << planned.line();
    }
    // shape starts with the opposite value, so finding oneFile afterwards proves that the call
    // wrote it. With one input the missing name is accepted as a file, and planning does not
    // create it.
    OutputShape shape = OutputShape::directory;
    EXPECT_TRUE(outputShape(1, missing, false, shape));
    EXPECT_EQ(shape, OutputShape::oneFile);
    EXPECT_FALSE(fs::exists(missing));
    fs::remove_all(dir);
}

// An output that is one of the inputs, by any name, is refused before any
// work; a device read and written is not.
TEST(PlanOutputs, AnOutputThatIsAnInputIsRefused) {
    const fs::path dir = fs::temp_directory_path() / ("zorb_same_" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::string input = (dir / "a.pbm").string();
    std::FILE *made = std::fopen(input.c_str(), "w");
    ASSERT_NE(made, nullptr);
    std::fclose(made);
    // The hard link is the same file under a second name and the symlink leads to it, so comparing
    // path strings would catch neither. The symlink's relative target is resolved from dir, where
    // the link lies.
    fs::create_hard_link(input, dir / "hard.pbm");
    fs::create_symlink("a.pbm", dir / "link.pbm");
    struct Case {
        std::string output;
        bool refused;
    } cases[] = {
        {input, true},
        {(dir / "hard.pbm").string(), true},
        {(dir / "link.pbm").string(), true},
        {(dir / "." / "a.pbm").string(), true},
        {(dir / "other.pbm").string(), false},
        {"-", false},
    };
    for (const Case &c : cases) {
        // The matching input comes second, so the search has to go past x.pbm, and the message
        // must name the input that matched.
        const std::string problem = outputThatIsAnInput({"x.pbm", input}, {{input, c.output}}).line();
        EXPECT_EQ(!problem.empty(), c.refused) << c.output << ": " << problem;
        if (c.refused) {
            EXPECT_NE(problem.find(input), std::string::npos) << problem;
        }
        std::vector<ConversionJob> jobs;
        if (c.output != "-") {
            EXPECT_EQ(!planOutputs({input}, c.output, ".zorb", jobs), c.refused) << c.output;
        }
    }
    EXPECT_EQ(outputThatIsAnInput({"/dev/null"}, {{"/dev/null", "/dev/null"}}).line(), "");
    fs::remove_all(dir);
}

TEST(RunConversions, EveryJobRunsOnceAndFailuresAreCountedAndReported) {
    std::vector<ConversionJob> jobs;
    for (int i = 0; i < 50; ++i)
        jobs.push_back({"in" + std::to_string(i), "out" + std::to_string(i)});
    // Jobs may run on several threads at once, so the counters are atomic. The vector gets its
    // full size here because atomics cannot be moved when it grows.
    std::vector<std::atomic<int>> runs(jobs.size());
    testing::internal::CaptureStderr();
    const size_t failed = runConversions(jobs, 8, false, [&](const ConversionJob &job, ProgressBar *rows) {
        EXPECT_EQ(rows, nullptr);
        const int index = std::stoi(job.input.substr(2));
        ++runs[static_cast<size_t>(index)];
        return index % 7 == 3 ? Status(Failure{"broken " + job.input, job.input}) : Status();
    });
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(failed, 7u); // 3, 10, 17, 24, 31, 38, 45
    for (const auto &count : runs)
        EXPECT_EQ(count, 1);
    EXPECT_NE(errors.find("in10: broken in10\n"), std::string::npos) << errors;
    // Seven line ends mean one line for each failure and no output for the 43 jobs that succeed.
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 7);
}

// Running out of memory fails that one file; the batch goes on.
TEST(RunConversions, OutOfMemoryFailsOneJob) {
    std::vector<ConversionJob> jobs;
    for (int i = 0; i < 6; ++i)
        jobs.push_back({"in" + std::to_string(i), "out" + std::to_string(i)});
    std::atomic<int> finished{0};
    testing::internal::CaptureStderr();
    // in1 throws bad_alloc itself, while in4 asks a vector for more than max_size, which throws
    // length_error before anything is allocated. Both must be reported as out of memory, and both
    // leave before finished is raised, so 4 of the 6 jobs count.
    const size_t failed = runConversions(jobs, 3, false, [&](const ConversionJob &job, ProgressBar *) -> Status {
        if (job.input == "in1")
            throw std::bad_alloc();
        if (job.input == "in4")
            std::vector<int>().reserve(std::vector<int>().max_size() + 1); // std::length_error
        ++finished;
        return Status();
    });
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(failed, 2u);
    EXPECT_EQ(finished, 4);
    EXPECT_NE(errors.find("in1: out of memory\n"), std::string::npos) << errors;
    EXPECT_NE(errors.find("in4: out of memory\n"), std::string::npos) << errors;
}

// A lone job is handed a bar although the third argument is false, as it also is for the 50 jobs
// above, which get a null pointer.
TEST(RunConversions, ASingleJobGetsARowBar) {
    bool sawBar = false;
    runConversions({{"a", "b"}}, 4, false, [&](const ConversionJob &, ProgressBar *rows) {
        sawBar = rows != nullptr;
        return Status();
    });
    EXPECT_TRUE(sawBar);
}

// The flush and the rewind are needed to switch the stream from writing to reading. c is an int so
// that EOF differs from every byte value.
std::string captured(std::FILE *file) {
    std::fflush(file);
    std::rewind(file);
    std::string text;
    for (int c; (c = std::fgetc(file)) != EOF;)
        text += static_cast<char>(c);
    return text;
}

// The bar lives in an inner block so that its destructor has written the last output before
// captured reads the file. A delay of 0 lets the first advance draw at once; one advance before
// the message and three after it reach 4 of 4.
TEST(ProgressBar, DrawsCountsKeepsMessagesWholeAndClearsAtTheEnd) {
    std::FILE *out = std::tmpfile();
    {
        ProgressBar bar(true, "files", 4, out, std::chrono::milliseconds(0));
        bar.advance();
        bar.printLine("a.zorb: not a ZORB file");
        for (int i = 0; i < 3; ++i)
            bar.advance();
    }
    const std::string text = captured(out);
    std::fclose(out);
    EXPECT_NE(text.find("1/4 files"), std::string::npos) << text;
    EXPECT_NE(text.find("] 4/4 files"), std::string::npos) << text;
    // The message starts on a cleared line and ends its own line.
    EXPECT_NE(text.find("\r\033[Ka.zorb: not a ZORB file\n"), std::string::npos) << text;
    // These four characters return to the line start and erase the line; they must come last so
    // that no bar stays on the screen.
    EXPECT_EQ(text.substr(text.size() - 4), "\r\033[K");
}

// The ten-second delay outlasts the work, so the output must be exactly the message, without even
// the codes that clear a line.
TEST(ProgressBar, QuickWorkDrawsNoBar) {
    std::FILE *out = std::tmpfile();
    {
        ProgressBar bar(true, "files", 2, out, std::chrono::milliseconds(10000));
        bar.advance();
        bar.printLine("message");
        bar.advance();
    }
    EXPECT_EQ(captured(out), "message\n");
    std::fclose(out);
}

// The delay is 0 here, so only the false first argument keeps the bar from being drawn; messages
// still pass through.
TEST(ProgressBar, DrawsNothingWhenNotVisible) {
    std::FILE *out = std::tmpfile();
    {
        ProgressBar bar(false, "rows", 10, out, std::chrono::milliseconds(0));
        bar.setDone(5);
        bar.printLine("message");
    }
    EXPECT_EQ(captured(out), "message\n");
    std::fclose(out);
}

} // namespace
} // namespace zorb::tool
