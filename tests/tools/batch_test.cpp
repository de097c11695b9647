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
        {{"in/a.zorb", "b.x.zorb", "c"}, "new", {"new/a.png", "new/b.x.png", "new/c.png"}},
    };
    for (const Case &c : cases) {
        std::vector<ConversionJob> jobs;
        EXPECT_EQ(planOutputs(c.inputs, c.output, ".png", jobs), "");
        ASSERT_EQ(jobs.size(), c.expected.size());
        for (size_t i = 0; i < jobs.size(); ++i) {
            EXPECT_EQ(jobs[i].input, c.inputs[i]);
            EXPECT_EQ(jobs[i].output, c.expected[i]);
        }
    }
    fs::remove_all(dir);
}

TEST(PlanOutputs, OutputsThatCannotBeNamedAreUsageErrors) {
    std::vector<ConversionJob> jobs;
    std::string problem = planOutputs({"x/page.zorb", "y/page.zorb"}, "out", ".tif", jobs);
    EXPECT_NE(problem.find("out/page.tif"), std::string::npos) << problem;
    problem = planOutputs({"x/page.png", "x/page.tif"}, "out", ".zorb", jobs);
    EXPECT_NE(problem.find("out/page.zorb"), std::string::npos) << problem;
    problem = planOutputs({"-"}, "out/", ".zorb", jobs);
    EXPECT_NE(problem.find("stdin"), std::string::npos) << problem;
}

TEST(RunConversions, EveryJobRunsOnceAndFailuresAreCountedAndReported) {
    std::vector<ConversionJob> jobs;
    for (int i = 0; i < 50; ++i)
        jobs.push_back({"in" + std::to_string(i), "out" + std::to_string(i)});
    std::vector<std::atomic<int>> runs(jobs.size());
    testing::internal::CaptureStderr();
    const size_t failed = runConversions(jobs, 8, false, [&](const ConversionJob &job, ProgressBar *rows) {
        EXPECT_EQ(rows, nullptr);
        const int index = std::stoi(job.input.substr(2));
        ++runs[static_cast<size_t>(index)];
        return index % 7 == 3 ? ConversionResult(ConversionFailure{job.input, "broken " + job.input})
                              : std::nullopt;
    });
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(failed, 7u); // 3, 10, 17, 24, 31, 38, 45
    for (const auto &count : runs)
        EXPECT_EQ(count, 1);
    EXPECT_NE(errors.find("in10: broken in10\n"), std::string::npos) << errors;
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 7);
}

TEST(RunConversions, ASingleJobGetsARowBar) {
    bool sawBar = false;
    runConversions({{"a", "b"}}, 4, false, [&](const ConversionJob &, ProgressBar *rows) {
        sawBar = rows != nullptr;
        return std::nullopt;
    });
    EXPECT_TRUE(sawBar);
}

std::string captured(std::FILE *file) {
    std::fflush(file);
    std::rewind(file);
    std::string text;
    for (int c; (c = std::fgetc(file)) != EOF;)
        text += static_cast<char>(c);
    return text;
}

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
    EXPECT_EQ(text.substr(text.size() - 4), "\r\033[K");
}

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
