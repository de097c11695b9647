// Writing an output destroys nothing: devices and FIFOs are written in
// place, symlinks are followed, modes are kept, and no temporary file
// outlives a failure or a SIGINT/SIGTERM.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "output_file.h"
#include "status_assert.h"

namespace zorb::tool {
namespace {

namespace fs = std::filesystem;

class Output : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("zorb_output_" + std::to_string(getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "sub");
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string path(const std::string &name) const { return (dir_ / name).string(); }
    static std::string read(const std::string &name) {
        std::ifstream in(name, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    static void make(const std::string &name, const std::string &text) { std::ofstream(name, std::ios::binary) << text; }
    static bool write(const std::string &target, const std::string &text) {
        OutputFile out;
        return out.open(target) && out.write(text.data(), text.size()) && out.commit();
    }
    // Every file under the folder, so that a stray NAME.tmp.PID.N shows.
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        for (const auto &entry : fs::recursive_directory_iterator(dir_))
            names.push_back(entry.path().lexically_relative(dir_).string());
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path dir_;
};

TEST_F(Output, AFifoIsWrittenInPlaceAndStaysAFifo) {
    const std::string fifo = path("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string got;
    std::thread reader([&] { got = read(fifo); });
    EXPECT_TRUE(write(fifo, "streamed bytes"));
    reader.join();
    EXPECT_EQ(got, "streamed bytes");
    struct stat info {};
    ASSERT_EQ(lstat(fifo.c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    EXPECT_EQ(files(), (std::vector<std::string>{"fifo", "sub"}));
}

TEST_F(Output, ACharacterDeviceIsNeverReplaced) {
    struct stat before {};
    ASSERT_EQ(stat("/dev/null", &before), 0);
    EXPECT_TRUE(write("/dev/null", "nothing"));
    struct stat after {};
    ASSERT_EQ(stat("/dev/null", &after), 0);
    EXPECT_TRUE(S_ISCHR(after.st_mode));
    EXPECT_EQ(after.st_ino, before.st_ino);
}

// The link stays; the file it points to is replaced in its own directory,
// relative links resolved from the link's directory, chains followed.
TEST_F(Output, SymlinksAreFollowed) {
    make(path("sub/real.pbm"), "old");
    fs::create_symlink("sub/real.pbm", path("link.pbm"));
    fs::create_symlink("link.pbm", path("link2.pbm"));
    fs::create_symlink("sub/new.pbm", path("dangling.pbm"));
    struct Case {
        std::string written, target;
    } cases[] = {{"link.pbm", "sub/real.pbm"}, {"link2.pbm", "sub/real.pbm"}, {"dangling.pbm", "sub/new.pbm"}};
    for (const Case &c : cases) {
        ASSERT_TRUE(write(path(c.written), "new " + c.written)) << c.written;
        EXPECT_TRUE(fs::is_symlink(path(c.written))) << c.written;
        EXPECT_EQ(read(path(c.target)), "new " + c.written);
    }
    EXPECT_EQ(files(), (std::vector<std::string>{"dangling.pbm", "link.pbm", "link2.pbm", "sub", "sub/new.pbm",
                                                 "sub/real.pbm"}));
    fs::create_symlink("loop", path("loop"));
    const Status loop = OutputFile().open(path("loop"));
    ASSERT_FALSE(loop);
    EXPECT_EQ(loop.reason(), std::strerror(ELOOP));
}

TEST_F(Output, AnExistingFileKeepsItsModeANewOneFollowsTheUmask) {
    make(path("secret.pbm"), "old");
    ASSERT_EQ(chmod(path("secret.pbm").c_str(), 0600), 0);
    make(path("script"), "old");
    ASSERT_EQ(chmod(path("script").c_str(), 0751), 0);
    const mode_t mask = umask(022);
    ASSERT_TRUE(write(path("secret.pbm"), "new"));
    ASSERT_TRUE(write(path("script"), "new"));
    ASSERT_TRUE(write(path("fresh.pbm"), "new"));
    umask(mask);
    struct Case {
        const char *name;
        mode_t mode;
    } cases[] = {{"secret.pbm", 0600}, {"script", 0751}, {"fresh.pbm", 0644}};
    for (const Case &c : cases) {
        struct stat info {};
        ASSERT_EQ(stat(path(c.name).c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, c.mode) << c.name;
        EXPECT_EQ(read(path(c.name)), "new");
    }
}

// Until commit the old content stays; a dropped output leaves nothing.
TEST_F(Output, NothingChangesBeforeCommitAndADroppedOutputLeavesNothing) {
    make(path("page.pbm"), "old");
    {
        OutputFile out;
        ASSERT_TRUE(succeeded(out.open(path("page.pbm"))));
        std::string big(1 << 20, 'x'); // past the buffer, so bytes reach the file
        ASSERT_TRUE(succeeded(out.write(big.data(), big.size())));
        EXPECT_EQ(read(path("page.pbm")), "old");
        EXPECT_EQ(files().size(), 3u); // page.pbm, its temporary file, sub
    }
    EXPECT_EQ(read(path("page.pbm")), "old");
    EXPECT_EQ(files(), (std::vector<std::string>{"page.pbm", "sub"}));
    EXPECT_FALSE(OutputFile().open(path("sub")));
    EXPECT_FALSE(OutputFile().open(path("missing/page.pbm")));
    EXPECT_EQ(files(), (std::vector<std::string>{"page.pbm", "sub"}));
}

// A run stopped by SIGINT or SIGTERM removes the file it was writing and
// still ends by that signal.
TEST_F(Output, ASignalRemovesTheTemporaryFile) {
    for (int signal : {SIGTERM, SIGINT}) {
        const std::string target = path("page" + std::to_string(signal) + ".pbm");
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            OutputFile out;
            const std::string bytes(1 << 17, 'x');
            if (!out.open(target) || !out.write(bytes.data(), bytes.size()))
                _exit(3);
            raise(signal);
            _exit(4); // not reached: the signal ends the process
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        EXPECT_EQ(WTERMSIG(status), signal);
        EXPECT_EQ(files(), (std::vector<std::string>{"sub"}));
    }
}

} // namespace
} // namespace zorb::tool
