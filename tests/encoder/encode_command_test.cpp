// zorb encode as a user runs it: exit codes, messages and output files.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include "module_round_trip.h"
#include "pbm.h"

namespace zorb::test {
namespace {

// What one run of the tool leaves behind for the tests to judge: its exit code and all it wrote to
// stderr.
struct CommandResult {
    // -1 when the command did not end by a normal exit, for instance after a signal, so it can
    // match none of the codes 0, 1 and 2 that the tests expect.
    int exitCode;
    std::string errors;
};

// Runs the tool with the arguments (already quoted), collecting stderr.
CommandResult runTool(const std::string &arguments) {
    const std::string errorsPath = scratchPath("stderr.txt");
    // The tool path and the stderr path are quoted here, but the arguments go to the shell as they
    // are, so callers put their own quotes around each path. Stdout is dropped; a test that needs
    // it has to build its own command.
    const std::string command = std::string("'") + ZORB_TEST_TOOL_PATH + "' " + arguments + " 2>'" + errorsPath + "' >/dev/null";
    const int status = std::system(command.c_str());
    std::ifstream in(errorsPath);
    std::string errors((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // std::system returns a wait status rather than an exit code, and WEXITSTATUS has a meaning
    // only once WIFEXITED holds.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, errors};
}

void writeFile(const std::string &path, const std::string &bytes) {
    // Binary mode keeps newline bytes in the pixel data unchanged. The stream closes when the
    // function returns, so the tool started next finds the whole file.
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// A file that cannot be opened reads as an empty string, so a missing output shows up as a failed
// decode or comparison and not as an exception.
std::string readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(EncodeCommand, EncodesPlainAndRawPbmToFilesTheModuleDecodes) {
    // The same 10 x 3 image as P1 and as P4.
    const std::string plain = "P1\n# a comment\n10 3\n1 0 0 0 0 0 0 0 0 1\n0 1 1 1 1 1 1 1 1 0\n1111100000\n";
    // Ten pixels take two bytes a row, leftmost pixel in the top bit: 1 0 0 0 0 0 0 0 | 0 1 gives
    // 0x80 0x40, and the third row 1111100000 gives 0xF8 0x00. The last byte is appended as a
    // one-character string because a literal converted to std::string stops at its first NUL.
    const std::string raw = std::string("P4\n10 3\n") + "\x80\x40" + "\x7F\x80" + "\xF8" + std::string(1, '\0');
    for (const std::string &input : {plain, raw}) {
        const std::string in = scratchPath("in.pbm"), out = scratchPath("out.zorb");
        writeFile(in, input);
        // Without this, the output of the previous input could stand in for a file the tool failed
        // to write.
        std::filesystem::remove(out);
        for (const char *options : {"", "--pair-mode 0 --black-bit 1 --escape-bits 6", "--interpolate lossless",
                                    "--black-bit 0 --escape-bits 3 --pair-mode 65535 --interpolate off"}) {
            const CommandResult result = runTool(std::string("encode ") + options + " '" + in + "' -o '" + out + "'");
            ASSERT_EQ(result.exitCode, 0) << options << ": " << result.errors;
            const std::string bytes = readFile(out);
            const std::optional<BilevelImage> decoded = decodeWithModule(std::vector<uint8_t>(bytes.begin(), bytes.end()));
            ASSERT_TRUE(decoded.has_value()) << options;
            // The decoded image has 1 = black and zero padding bits whatever --black-bit says, so
            // one expected value serves all the option sets.
            EXPECT_EQ(decoded->bits, (std::vector<uint8_t>{0x80, 0x40, 0x7F, 0x80, 0xF8, 0x00})) << options;
        }
    }
}

TEST(EncodeCommand, FailuresPrintOneLineExitNonZeroAndWriteNothing) {
    const std::string good = scratchPath("good.pbm");
    writeFile(good, std::string("P4\n8 1\n") + '\x0F');
    const std::string bad = scratchPath("bad.pbm");
    writeFile(bad, "P4\n8 4\nxy"); // too few pixel bytes
    const std::string notPbm = scratchPath("text.pbm");
    writeFile(notPbm, "hello\n");
    // One black pixel at x = 4500 of a 5000-pixel white row.
    std::string longRun = "P4\n5000 1\n" + std::string(625, '\0');
    // The header "P4\n5000 1\n" is 10 bytes long. Pixel 4500 lies in row byte 4500 / 8 = 562 at
    // bit 4500 % 8 = 4 from the left, so byte 572 of the file becomes 0x08.
    longRun[10 + 4500 / 8] = static_cast<char>(0x80 >> (4500 % 8));
    const std::string longRunPath = scratchPath("long.pbm");
    writeFile(longRunPath, longRun);
    const std::string wide = scratchPath("wide.pbm");
    writeFile(wide, "P1\n70000 1\n" + std::string(70000, '0') + "\n");

    struct Failure {
        const char *name;
        std::string arguments;
        // 1 when the input cannot be read or encoded, 2 when the command line itself is wrong.
        int exitCode;
    };
    const std::string out = scratchPath("never.zorb");
    const std::string o = " -o '" + out + "'";
    const std::vector<Failure> cases = {
        {"missing input", "encode '" + scratchPath("missing.pbm") + "'" + o, 1},
        {"truncated PBM", "encode '" + bad + "'" + o, 1},
        {"not a PBM", "encode '" + notPbm + "'" + o, 1},
        {"run too long for 3-bit escapes", "encode --escape-bits 3 '" + longRunPath + "'" + o, 1},
        {"width above 65535", "encode '" + wide + "'" + o, 1},
        {"no output", "encode '" + good + "'", 2},
        {"no input", "encode" + o, 2},
        {"unknown option", "encode --fast '" + good + "'" + o, 2},
        {"pair mode out of range", "encode --pair-mode 65536 '" + good + "'" + o, 2},
        {"pair mode not a number", "encode --pair-mode two '" + good + "'" + o, 2},
        {"black bit 2", "encode --black-bit 2 '" + good + "'" + o, 2},
        {"escape bits 4", "encode --escape-bits 4 '" + good + "'" + o, 2},
        {"interpolate sideways", "encode --interpolate sideways '" + good + "'" + o, 2},
        {"interpolation without flag bits", "encode --pair-mode 1 --interpolate lossy '" + good + "'" + o, 2},
        {"option without value", "encode '" + good + "'" + " -o", 2},
        {"two inputs", "encode '" + good + "' '" + good + "'" + o, 2},
    };
    for (const Failure &c : cases) {
        // Each case must start without the file, or the check at the end of the loop would see
        // what an earlier case left.
        std::filesystem::remove(out);
        const CommandResult result = runTool(c.arguments);
        EXPECT_EQ(result.exitCode, c.exitCode) << c.name << ": " << result.errors;
        EXPECT_FALSE(result.errors.empty()) << c.name;
        // Only failures with exit code 1 are held to a single line; for a wrong command line it is
        // enough that stderr is not empty.
        if (c.exitCode == 1) {
            EXPECT_EQ(std::count(result.errors.begin(), result.errors.end(), '\n'), 1) << c.name << ": " << result.errors;
        }
        EXPECT_FALSE(std::filesystem::exists(out)) << c.name;
    }
}

TEST(EncodeCommand, HelpDescribesTheOptions) {
    const std::string helpPath = scratchPath("help.txt");
    // Help is expected on stdout, which runTool throws away, so this command is built by hand and
    // redirects stdout to a file.
    const std::string command = std::string("'") + ZORB_TEST_TOOL_PATH + "' encode --help >'" + helpPath + "'";
    // A status of 0 from std::system means both a normal exit and exit code 0, so it needs no
    // unpacking.
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::string help = readFile(helpPath);
    for (const char *option : {"--pair-mode", "--black-bit", "--escape-bits", "--interpolate", "-o"})
        EXPECT_NE(help.find(option), std::string::npos) << option;
}

} // namespace
} // namespace zorb::test
