// The built zorb tool, run as a user runs it: its output, messages and exit
// codes, and the files it leaves behind.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "zorb_files.h"

// Runs the program as a separate process and compares what comes back with exact expected text. A
// test writes its input files into a temporary folder, and the fixture starts the tool with both
// output streams sent to files, waits for it, then reads those files into a result. Folder
// listings taken afterwards catch an output or temporary file that should not be there. The child
// gets this process's environment unchanged, through the variable declared here.
extern char **environ;

namespace {

using zorb::testing::HeaderFields;
using zorb::testing::zorbFile;

struct ToolRun {
    // Stays -1 when the tool could not be started or was ended by a signal. A real exit code is 0
    // to 255, so the two never mix.
    int exitCode = -1;
    std::string out, err;
};

// A file that cannot be opened reads as an empty string, just like an empty file. Tests that care
// whether a file exists look at the folder listing instead.
std::string slurp(const std::string &path) {
    std::string text;
    FILE *in = std::fopen(path.c_str(), "rb");
    if (in == nullptr)
        return text;
    char chunk[4096];
    size_t got;
    // Appending by count keeps zero bytes, which a binary bitmap may hold.
    while ((got = std::fread(chunk, 1, sizeof chunk, in)) > 0)
        text.append(chunk, got);
    std::fclose(in);
    return text;
}

// Each test works in a fresh folder of its own.
class ZorbTool : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X's in place, so this has to be a writable array and not a pointer
        // to a literal.
        char templ[] = "/tmp/zorb-tool-XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        folder = templ;
    }
    void TearDown() override {
        // The listing is complete before the first removal, so the folder is not changed while it
        // is being read. Only its direct entries are removed: a subfolder with files in it would
        // stay, and rmdir would then fail.
        for (const std::string &name : listFolder())
            std::remove((folder + "/" + name).c_str());
        ::rmdir(folder.c_str());
    }

    std::string path(const std::string &name) const { return folder + "/" + name; }

    // Replaces a file of the same name and returns the full path, ready to pass to the tool. The
    // check is an EXPECT because a gtest ASSERT cannot be used in a function that returns a value.
    std::string write(const std::string &name, const std::vector<uint8_t> &content) {
        FILE *out = std::fopen(path(name).c_str(), "wb");
        EXPECT_NE(out, nullptr);
        if (out != nullptr) {
            // An empty vector may have a null data pointer, so nothing is written for it. Opening
            // has already created the empty file.
            if (!content.empty())
                std::fwrite(content.data(), 1, content.size(), out);
            std::fclose(out);
        }
        return path(name);
    }

    // A set makes the result independent of the order in which readdir gives the names, so it can
    // be compared with a literal. A folder that cannot be opened gives an empty set.
    std::set<std::string> listFolder() const {
        std::set<std::string> names;
        if (DIR *dir = ::opendir(folder.c_str())) {
            while (const dirent *entry = ::readdir(dir))
                if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                    names.insert(entry->d_name);
            ::closedir(dir);
        }
        return names;
    }

    // Runs zorb with the arguments; stdout and stderr go to files outside
    // the folder under test, so that they never show in its listing.
    ToolRun zorb(const std::vector<std::string> &args) {
        const std::string outPath = folder + ".out", errPath = folder + ".err";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child opens these files as its descriptors 1 and 2, so the test's own stdout and
        // stderr are untouched.
        posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // These strings own the text that argv points into. All words must be in place before the
        // first pointer is taken, since a growing vector moves its strings, and the vector must
        // live until the spawn.
        std::vector<std::string> words{ZORB_TOOL};
        words.insert(words.end(), args.begin(), args.end());
        std::vector<char *> argv;
        for (std::string &word : words)
            argv.push_back(word.data());
        // The argument array must end with a null pointer, which is how the child's side finds its
        // length.
        argv.push_back(nullptr);
        ToolRun run;
        pid_t child;
        // posix_spawn returns the error number and does not report it through errno, so the
        // message below is made from its result.
        const int spawned = posix_spawn(&child, ZORB_TOOL, &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        EXPECT_EQ(spawned, 0) << std::strerror(spawned);
        if (spawned == 0) {
            int status = 0;
            // A signal can interrupt the wait. Without the retry, status would still be 0, which
            // reads as a normal exit with code 0.
            while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
            }
            EXPECT_TRUE(WIFEXITED(status)) << "zorb did not exit normally";
            run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        // Read only after the child has ended, when its output is complete.
        run.out = slurp(outPath);
        run.err = slurp(errPath);
        std::remove(outPath.c_str());
        std::remove(errPath.c_str());
        return run;
    }

    std::string folder;
};

// The block of zorb info for the end-to-end file: its file line, what
// fltInfo reports, then the size and the header's fields.
std::string endToEndInfo(const std::string &file) {
    // The image size of 8 agrees with rows padded to four bytes: 8 pixels need one byte, padded to
    // 4, times 2 rows.
    return "file: " + file + "\n" +
           "format: ZORB Proprietary\n"
           "width: 8\n"
           "height: 2\n"
           "bits per pixel: 1\n"
           "image size: 8\n"
           "layout code: 2\n"
           "file size: " + std::to_string(zorb::testing::endToEndFile().size()) + "\n" +
           "pair mode: 0\npair flags: no\nblack bit: 0\nescape bits: 3\nlayout bits: 0\nflags byte: 0x00\n";
}

TEST_F(ZorbTool, InfoPrintsWhatTheModuleReports) {
    const std::string file = write("e2e.zorb", zorb::testing::endToEndFile());
    const ToolRun run = zorb({"info", file});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, endToEndInfo(file));
    EXPECT_EQ(run.err, "");
}

TEST_F(ZorbTool, InfoSeparatesFilesByABlankLine) {
    HeaderFields h;
    h.width = 100;
    h.height = 10;
    // This flags byte is reported as layout bits 2 with layout code 0, while the end-to-end file
    // has bits 0 with code 2, so the two blocks must differ in both lines.
    h.flagsByte = 0x20;
    const std::string first = write("e2e.zorb", zorb::testing::endToEndFile());
    const std::vector<uint8_t> wide = zorbFile(h);
    const std::string second = write("wide.zorb", wide);
    const ToolRun run = zorb({"info", first, second});
    EXPECT_EQ(run.exitCode, 0);
    // The blank line stands between the blocks and not after the last one. The size of 160 comes
    // from 100 pixels in 13 bytes, padded to 16, times 10 rows. The pair lines are built from the
    // header's own default, so a change of that default does not break the test.
    EXPECT_EQ(run.out, endToEndInfo(first) + "\n" + "file: " + second + "\n" +
                           "format: ZORB Proprietary\nwidth: 100\nheight: 10\nbits per pixel: 1\n"
                           "image size: 160\nlayout code: 0\nfile size: " + std::to_string(wide.size()) +
                           "\npair mode: " + std::to_string(h.pairMode) + "\npair flags: " +
                           (h.pairMode > 1 ? "yes" : "no") +
                           "\nblack bit: 0\nescape bits: 3\nlayout bits: 2\nflags byte: 0x20\n");
}

TEST_F(ZorbTool, InfoReportsFilesItCannotUseAndGoesOn) {
    const std::string good = write("e2e.zorb", zorb::testing::endToEndFile());
    const std::string text = write("notes.txt", {'h', 'e', 'l', 'l', 'o', '\n'});
    const std::string missing = path("missing.zorb");

    ToolRun run = zorb({"info", text});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, text + ": not a ZORB file\n");

    run = zorb({"info", missing});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, missing + ": " + std::strerror(ENOENT) + "\n");

    // One bad file makes the exit code 1 even though the last file is good. The two failures add
    // no blank line to stdout: the good blocks are separated as if they had been neighbours.
    run = zorb({"info", good, text, missing, good});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, endToEndInfo(good) + "\n" + endToEndInfo(good));
    EXPECT_EQ(run.err, text + ": not a ZORB file\n" + missing + ": " + std::strerror(ENOENT) + "\n");
}

TEST_F(ZorbTool, UsageErrorsExitWithTwo) {
    const std::string file = write("e2e.zorb", zorb::testing::endToEndFile());
    // Each row must fail on its arguments alone. A decode without --trace needs an output, and
    // with --trace it takes a single input.
    const std::vector<std::vector<std::string>> usageErrors = {
        {},
        {"frobnicate"},
        {"info"},
        {"info", "--bogus", file},
        {"info", "--module"},
        {"decode"},
        {"decode", file},
        {"decode", file, "-o"},
        {"decode", "--trace"},
        {"decode", "--trace", file, "--bytes-per-line", "one"},
        {"decode", "--trace", file, "--bytes-per-line", "-1"},
        {"decode", "--trace", file, "--width"},
        {"decode", "--trace", file, file},
        {"decode", "--frobnicate", file, "-o", path("out.pbm")},
    };
    for (const auto &args : usageErrors) {
        std::string shown;
        for (const std::string &arg : args)
            shown += " " + arg;
        SCOPED_TRACE("zorb" + shown);
        const ToolRun run = zorb(args);
        EXPECT_EQ(run.exitCode, 2);
        // One newline and a leading "zorb" are all that is asked of the message here. The wording
        // of option errors is tested with the parser.
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_EQ(run.err.rfind("zorb", 0), 0u) << run.err;
        EXPECT_EQ(run.out, "");
    }
    // The last row names an output, and the listing shows that a refused command has not created
    // it.
    EXPECT_EQ(listFolder(), std::set<std::string>{"e2e.zorb"});
}

TEST_F(ZorbTool, AModuleThatCannotBeLoadedIsOneLineAndExitOne) {
    const std::string file = write("e2e.zorb", zorb::testing::endToEndFile());
    // The file exists and can be read but is no shared library, so it is the loading that fails
    // and not the search for the file.
    const std::string notAModule = write("libfake.so", {'n', 'o', 't', '\n'});
    struct Case {
        std::vector<std::string> args;
        std::string prefix;
    };
    for (const Case &c : {Case{{"info", "--module", notAModule, file}, "zorb info: cannot load the filter module "},
                          Case{{"decode", "--module", notAModule, file, "-o", path("out.pbm")},
                               "zorb decode: cannot load the filter module "}}) {
        SCOPED_TRACE(c.prefix);
        const ToolRun run = zorb(c.args);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.out, "");
        // The text after the path is left open, and only the prefix and the single line are fixed.
        EXPECT_EQ(run.err.rfind(c.prefix + notAModule + ": ", 0), 0u) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    }
    EXPECT_EQ(listFolder(), (std::set<std::string>{"e2e.zorb", "libfake.so"}));
}

TEST_F(ZorbTool, DecodeWritesAPortableBitmapThatFollowsThePalette) {
    // Rows 0xF0 and 0xFB. Flags 0 make palette entry 0 black, so the 0-bits
    // are the black pixels; flags 0x01 make entry 0 white and the 1-bits black.
    struct Case {
        uint8_t flagsByte;
        // In a P4 bitmap a 1-bit is black. With flags 0 the rows are therefore inverted: 0xF0
        // becomes 0x0F and 0xFB becomes 0x04. A zero byte would end these literals early, so such
        // a row would need a length.
        std::string pixels;
    };
    for (const Case &c : {Case{0x00, "\x0F\x04"}, Case{0x01, "\xF0\xFB"}}) {
        SCOPED_TRACE(static_cast<int>(c.flagsByte));
        const std::string file = write("e2e.zorb", zorb::testing::endToEndFile(c.flagsByte));
        const std::string out = path("out.pbm");
        const ToolRun run = zorb({"decode", file, "-o", out});
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(slurp(out), "P4\n8 2\n" + c.pixels);
        // The second round finds out.pbm from the first, so replacing an existing output is
        // covered too, and neither way may leave another file.
        EXPECT_EQ(listFolder(), (std::set<std::string>{"e2e.zorb", "out.pbm"}));
    }
}

TEST_F(ZorbTool, TracePrintsEveryRowAndTheResult) {
    const std::string file = write("e2e.zorb", zorb::testing::endToEndFile());
    // The image is 8 pixels wide, so one byte a line holds a row without padding and each trace
    // line ends in a single hex byte.
    const ToolRun run = zorb({"decode", "--trace", file, "--bytes-per-line", "1"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, "row 0 flags 7 f0\nrow 1 flags 11 fb\nresult 1\n");
    EXPECT_EQ(run.err, "");
}

TEST_F(ZorbTool, TraceShowsTheRowsBeforeInvalidData) {
    HeaderFields h;
    // The header promises six rows while the data breaks off after three, so the failure falls in
    // the middle of the image.
    h.height = 6;
    const std::string file = write("bad.zorb", zorbFile(h, zorb::testing::INVALID_AFTER_THREE_ROWS));
    const ToolRun run = zorb({"decode", "--trace", file, "--bytes-per-line", "1"});
    EXPECT_EQ(run.exitCode, 1);
    // Rows decoded before the error are still printed, followed by result 0. The reason goes to
    // stderr alone, so stdout keeps the form of a trace.
    EXPECT_EQ(run.out, "row 0 flags 7 ff\nrow 1 flags 3 ff\nrow 2 flags 3 ff\nresult 0\n");
    EXPECT_EQ(run.err, file + ": invalid data after 3 rows\n");
}

TEST_F(ZorbTool, DecodeFailuresLeaveNoOutputBehind) {
    const std::vector<uint8_t> e2e = zorb::testing::endToEndFile();
    HeaderFields tall;
    tall.height = 6;
    struct Case {
        const char *what;
        std::vector<uint8_t> content; // empty name: the input does not exist
        std::string message;          // after "FILE: "
    };
    // The text row is a complete 8 x 2 P4 bitmap, a valid image of another format, and is refused
    // like the cut headers. The last row is different: its header is good, so the failure comes
    // only once decoding has begun.
    const std::vector<Case> cases = {
        {"header cut at 10 bytes", std::vector<uint8_t>(e2e.begin(), e2e.begin() + 10), "not a ZORB file"},
        {"header cut at 23 bytes", std::vector<uint8_t>(e2e.begin(), e2e.begin() + 23), "not a ZORB file"},
        {"empty file", {}, "not a ZORB file"},
        {"text file", {'P', '4', '\n', '8', ' ', '2', '\n', 0, 0}, "not a ZORB file"},
        {"invalid data", zorbFile(tall, zorb::testing::INVALID_AFTER_THREE_ROWS), "invalid data after 3 rows"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = write("input.zorb", c.content);
        // A fresh output and one that exists already; the old one is kept.
        for (bool existing : {false, true}) {
            const std::string out = path("out.pbm");
            if (existing)
                write("out.pbm", {'o', 'l', 'd'});
            // Decoding can fail after rows have been produced, so the old file may be replaced
            // only after success. The checks below would find either a changed file or a partial
            // one.
            const ToolRun run = zorb({"decode", file, "-o", out});
            EXPECT_EQ(run.exitCode, 1);
            EXPECT_EQ(run.err, file + ": " + c.message + "\n");
            EXPECT_EQ(run.out, "");
            if (existing) {
                EXPECT_EQ(slurp(out), "old");
                EXPECT_EQ(listFolder(), (std::set<std::string>{"input.zorb", "out.pbm"}));
            } else {
                EXPECT_EQ(listFolder(), std::set<std::string>{"input.zorb"});
            }
            // The next case starts with no output again, which its first listing relies on.
            std::remove(out.c_str());
        }
    }

    const std::string missing = path("missing.zorb");
    const ToolRun run = zorb({"decode", missing, "-o", path("out.pbm")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, missing + ": " + std::strerror(ENOENT) + "\n");
    // input.zorb is what the last case of the loop left, so it belongs in this listing and the
    // next.
    EXPECT_EQ(listFolder(), std::set<std::string>{"input.zorb"});

    // A good input and an output that cannot be written.
    const std::string good = write("e2e.zorb", e2e);
    const std::string nowhere = path("no-such-folder/out.pbm");
    const ToolRun unwritable = zorb({"decode", good, "-o", nowhere});
    EXPECT_EQ(unwritable.exitCode, 1);
    // The message names the output and not the input, since that is the path that failed. ENOENT
    // comes from the missing folder.
    EXPECT_EQ(unwritable.err, nowhere + ": " + std::strerror(ENOENT) + "\n");
    EXPECT_EQ(listFolder(), (std::set<std::string>{"e2e.zorb", "input.zorb"}));
}

} // namespace
