// Hostile images through zorb encode, each in a process of its own under a
// 2 GiB address-space cap: tiny files that promise huge images, data that
// ends early, damaged TIFFs. Each must be refused with one line naming the
// file and the fault, exit 1, write no output, and stay far below the cap.
// The files are the regression inputs of the fuzz_readers harness
// (fuzz/make_reader_inputs.py writes them).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer reserves terabytes of shadow memory up front: no cap on
// the address space, and room for its own bookkeeping in the peak.
constexpr bool CAP_ADDRESS_SPACE = false;
constexpr long PEAK_KIB_ALLOWED = 256 * 1024;
#else
constexpr bool CAP_ADDRESS_SPACE = true;
// What a refusal may cost at most: the tool itself and a few rows.
constexpr long PEAK_KIB_ALLOWED = 64 * 1024;
#endif
constexpr rlim_t ADDRESS_CAP = rlim_t{2} << 30;

struct ToolRun {
    int exitCode = -1;
    bool timedOut = false;
    long peakKib = 0;
    std::string err;
};

// Runs zorb with args under the cap; stdinFd (if not -1) becomes its stdin.
// Gives up after a few seconds, so a tool that waits for more of a stream
// than the header promises fails instead of hanging.
ToolRun runCapped(const std::vector<std::string> &args, int stdinFd = -1) {
    ToolRun run;
    char errTemplate[] = "/tmp/zorb-hostile-err-XXXXXX";
    const int errFd = ::mkstemp(errTemplate);
    EXPECT_GE(errFd, 0);
    const pid_t child = ::fork();
    if (child == 0) {
        const rlimit cap{ADDRESS_CAP, ADDRESS_CAP};
        if (CAP_ADDRESS_SPACE)
            ::setrlimit(RLIMIT_AS, &cap);
        ::dup2(stdinFd >= 0 ? stdinFd : ::open("/dev/null", O_RDONLY), STDIN_FILENO);
        ::dup2(errFd, STDERR_FILENO);
        std::vector<char *> argv{const_cast<char *>(ZORB_TOOL)};
        for (const std::string &arg : args)
            argv.push_back(const_cast<char *>(arg.c_str()));
        argv.push_back(nullptr);
        ::execv(ZORB_TOOL, argv.data());
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    pid_t done = 0;
    while ((done = ::wait4(child, &status, WNOHANG, &usage)) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (done == 0) {
        run.timedOut = true;
        ::kill(child, SIGKILL);
        ::wait4(child, &status, 0, &usage);
    }
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.peakKib = usage.ru_maxrss;
    char chunk[4096];
    ::lseek(errFd, 0, SEEK_SET);
    for (ssize_t got; (got = ::read(errFd, chunk, sizeof chunk)) > 0;)
        run.err.append(chunk, static_cast<size_t>(got));
    ::close(errFd);
    ::unlink(errTemplate);
    return run;
}

std::string outputPath() {
    return (std::filesystem::temp_directory_path() / ("zorb-hostile-" + std::to_string(::getpid()) + ".zorb")).string();
}

void expectRefusal(const ToolRun &run, const std::string &file, const std::string &reason, const std::string &output) {
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "not one line: " << run.err;
    EXPECT_EQ(run.err.rfind(file + ": ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find(reason), std::string::npos) << run.err;
    EXPECT_FALSE(std::filesystem::exists(output));
    EXPECT_LT(run.peakKib, PEAK_KIB_ALLOWED) << "peak " << run.peakKib << " KiB";
}

struct Hostile {
    const char *file;   // in fuzz/regressions/fuzz_readers
    const char *reason; // part of the message
};

const Hostile HOSTILE[] = {
    {"pbm_p4_height_4g.pbm", "at most 65535 pixels either way"},
    {"pbm_p4_width_4g.pbm", "at most 65535 pixels either way"},
    {"pbm_p1_zero_width_height_4g.pbm", "at most 65535 pixels either way"},
    {"pbm_p4_65535x16384_no_data.pbm", "PBM data is truncated"},
    {"pbm_p1_65535x16384_one_pixel.pbm", "PBM data is truncated"},
    {"pgm_p2_65535x65535_no_data.pgm", "--max-pixels"},
    {"pgm_p5_30000x30000_short.pgm", "PGM/PPM data is truncated"},
    {"pgm_p5_16bit_short.pgm", "PGM/PPM data is truncated"},
    {"pgm_huge_number.pgm", "bad PGM/PPM header"},
    {"ppm_p3_30000x30000_short.ppm", "PGM/PPM data is truncated"},
    {"ppm_p6_65535x65535_no_data.ppm", "--max-pixels"},
    {"pam_65535x65535_no_data.pam", "--max-pixels"},
    {"pam_30000x30000_short.pam", "PAM data is truncated"},
    {"pam_width_4g.pam", "at most 65535 pixels either way"},
    {"png_grey8_65535x65535.png", "--max-pixels"},
    {"png_1bit_width_4g.png", "at most 65535 pixels either way"},
    {"png_1bit_65535x16384_no_idat.png", "PNG: "},
    {"png_1bit_65535x16384_truncated.png", "PNG: the file is truncated"},
    {"png_rgba_interlaced_30000x30000_short.png", "PNG: "},
    {"png_ztxt_declared_1g.png", "PNG: the file is truncated"},
    {"tiff_65535x65535.tif", "--max-pixels"},
    {"tiff_strips_past_the_end.tif", "strip 2 lies past the end of the file"},
    {"tiff_none_65535x16384_short_strip.tif", "past the end of the file"},
    {"tiff_g4_random_300_bytes.tif", "TIFF: Line length mismatch"},
    {"tiff_g4_random_unknown_tag.tif", "TIFF: Line length mismatch"},
    {"tiff_g4_65535x16384_one_row.tif", "TIFF: Premature EOL at line 1"},
    {"tiff_grey8_lzw_30000x30000.tif", "TIFF: LZWDecode"},
    {"tiff_rgba_30000x30000_one_strip.tif", "TIFF: "},
    {"tiff_huge_tiles.tif", "TIFF: "},
};

TEST(HostileInput, EachFileIsRefusedCheaplyWithOneLine) {
    const std::string output = outputPath();
    for (const Hostile &hostile : HOSTILE) {
        const std::string file = std::string(ZORB_READER_REGRESSIONS) + "/" + hostile.file;
        SCOPED_TRACE(hostile.file);
        ASSERT_TRUE(std::filesystem::exists(file));
        for (const char *threshold : {"", "128"}) {
            std::vector<std::string> args{"encode", file, "-o", output};
            if (*threshold != '\0')
                args.insert(args.begin() + 1, {"--threshold", threshold});
            expectRefusal(runCapped(args), file, hostile.reason, output);
        }
    }
}

// A pipe that the writer keeps open: the tool must stop at what the header
// promises instead of waiting for the end of the stream.
TEST(HostileInput, StdinIsReadOnlyAsFarAsTheHeaderPromises) {
    const std::string output = outputPath();
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    const std::string image = std::string("P4\n8 2\n") + '\x81' + '\x18';
    ASSERT_EQ(::write(ends[1], image.data(), image.size()), static_cast<ssize_t>(image.size()));
    const ToolRun run = runCapped({"encode", "-", "-o", output}, ends[0]);
    ::close(ends[0]);
    ::close(ends[1]);
    EXPECT_FALSE(run.timedOut) << "waited for the end of stdin";
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(std::filesystem::exists(output));
    std::filesystem::remove(output);
}

// A stream that promises a large image and ends: memory in proportion to
// what arrived, not to the promise (a stream has no size to check first).
TEST(HostileInput, AStreamThatEndsEarlyCostsWhatItDelivered) {
    const std::string output = outputPath();
    for (const char *header : {"P4 65535 16384\n", "P5 32768 32768 255\n", "P2 32768 32768 255\n0 0 0 "}) {
        SCOPED_TRACE(header);
        int ends[2];
        ASSERT_EQ(::pipe(ends), 0);
        std::string bytes = header;
        bytes.append(4000, header[1] == '2' ? ' ' : '\0');
        ASSERT_EQ(::write(ends[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        ::close(ends[1]);
        const ToolRun run = runCapped({"encode", "-", "-o", output}, ends[0]);
        ::close(ends[0]);
        expectRefusal(run, "-", "truncated", output);
    }
}

} // namespace
