// libzorbkern.so, the host kernel stand-in over POSIX: read-only opens,
// reads, seeks, closes, memory and palettes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "zorbkern.h"

namespace {

// Checks the host kernel calls against real files, folders and pipes on a POSIX system. A fresh
// temporary folder is made for each test; files are put there through write, and their paths
// collect in created so that TearDown can delete them. Tests then open a path, drive reads and
// seeks through the returned handle, and compare the results with bytes known beforehand or read
// back with plain stdio. Handles are used as ordinary descriptors throughout: some tests pass them
// to system calls, and one passes a raw pipe end to the kernel. The last tests cover memory blocks
// and palettes, which need no file.
class Kernel : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so this has to be a writable array, and
        // folder can be set only after the call.
        char templ[] = "/tmp/zorb-kernel-XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        folder = templ;
    }
    // rmdir removes only an empty folder, so the files go first. A test that makes an entry
    // without write has to add it to created itself, as the named pipe test does.
    void TearDown() override {
        for (const std::string &name : created)
            std::remove(name.c_str());
        ::rmdir(folder.c_str());
    }

    std::string write(const std::string &name, const std::vector<uint8_t> &content) {
        const std::string path = folder + "/" + name;
        FILE *out = std::fopen(path.c_str(), "wb");
        EXPECT_NE(out, nullptr);
        if (out != nullptr) {
            // An empty vector may have a null data pointer, so fwrite is skipped; the file still
            // exists, with length 0.
            if (!content.empty())
                std::fwrite(content.data(), 1, content.size(), out);
            std::fclose(out);
        }
        created.push_back(path);
        return path;
    }

    static bool exists(const std::string &path) {
        struct stat info;
        return ::stat(path.c_str(), &info) == 0;
    }

    // A file that cannot be opened gives the same empty result as an empty file, so compare with
    // non-empty content to show that a file is intact.
    static std::vector<uint8_t> contentOf(const std::string &path) {
        std::vector<uint8_t> bytes;
        FILE *in = std::fopen(path.c_str(), "rb");
        if (in == nullptr)
            return bytes;
        // An int keeps EOF apart from the byte 0xFF, which a char could confuse with it.
        int c;
        while ((c = std::fgetc(in)) != EOF)
            bytes.push_back(static_cast<uint8_t>(c));
        std::fclose(in);
        return bytes;
    }

    std::string folder;
    std::vector<std::string> created;
};

// Each byte equals its offset, so a value read back also tells the position it came from.
const std::vector<uint8_t> TEN_BYTES = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};

TEST_F(Kernel, OpensOnlyForReadingWithTheReadOnlyValues) {
    const std::string path = write("existing", TEN_BYTES);
    const int32_t handle = hostOpen(path.c_str(), 0x8000, 0x100);
    ASSERT_GE(handle, 0);
    EXPECT_EQ(hostClose(handle), 0);

    struct Values {
        int32_t access, permission;
    };
    // Write, create and truncate requests in the platform runtime's encoding
    // (write 0x1, read-write 0x2, create 0x100, truncate 0x200, exclusive
    // 0x400, write permission 0x80), and near misses of the read-only values.
    const Values refused[] = {{0x8001, 0x100}, {0x8002, 0x100}, {0x8302, 0x180}, {0x8101, 0x180},
                              {0x8200, 0x100}, {0x8500, 0x180}, {0x0000, 0x100}, {0x8000, 0x000},
                              {0x8000, 0x180}, {0x4000, 0x100}, {0x8000, 0x080}, {-1, -1}};
    const std::string missing = folder + "/missing";
    // Each pair is tried on two paths because the damage would differ: truncation shows in the
    // content of the existing file, creation in the missing one appearing. For example, 0x8302
    // combines read-write 0x2, create 0x100 and truncate 0x200 with 0x8000.
    for (const Values v : refused) {
        SCOPED_TRACE(testing::Message() << std::hex << v.access << " " << v.permission);
        EXPECT_LT(hostOpen(path.c_str(), v.access, v.permission), 0);
        EXPECT_LT(hostOpen(missing.c_str(), v.access, v.permission), 0);
        EXPECT_FALSE(exists(missing));
        EXPECT_EQ(contentOf(path), TEN_BYTES);
    }
    EXPECT_LT(hostOpen(nullptr, 0x8000, 0x100), 0);
}

TEST_F(Kernel, NeverCreatesOrTruncatesAFile) {
    const std::string missing = folder + "/missing";
    EXPECT_LT(hostOpen(missing.c_str(), 0x8000, 0x100), 0);
    EXPECT_FALSE(exists(missing));

    const std::string path = write("existing", TEN_BYTES);
    const int32_t handle = hostOpen(path.c_str(), 0x8000, 0x100);
    ASSERT_GE(handle, 0);
    // The handle is read-only: the system refuses writes through it.
    EXPECT_LT(::write(handle, "x", 1), 0);
    EXPECT_EQ(hostClose(handle), 0);
    EXPECT_EQ(contentOf(path), TEN_BYTES);
}

TEST_F(Kernel, ReadsSuccessiveBytesAndCountsShortAtTheEnd) {
    const int32_t handle = hostOpen(write("file", TEN_BYTES).c_str(), 0x8000, 0x100);
    ASSERT_GE(handle, 0);
    uint8_t buffer[16];
    // 0xEE does not occur in TEN_BYTES, so a byte that was never written stays recognisable.
    std::memset(buffer, 0xEE, sizeof buffer);
    ASSERT_EQ(hostRead(handle, buffer, 4), 4);
    EXPECT_EQ(std::memcmp(buffer, TEN_BYTES.data(), 4), 0);
    // A count of 0 must not move the position: the next read asks for 16 and gets the 6 bytes left
    // after the first 4, starting at offset 4.
    ASSERT_EQ(hostRead(handle, buffer, 0), 0);
    ASSERT_EQ(hostRead(handle, buffer, 16), 6);
    EXPECT_EQ(std::memcmp(buffer, TEN_BYTES.data() + 4, 6), 0);
    EXPECT_EQ(buffer[6], 0xEE); // nothing written past what was read
    EXPECT_EQ(hostRead(handle, buffer, 16), 0);
    EXPECT_LT(hostRead(handle, buffer, -1), 0);
    EXPECT_EQ(hostClose(handle), 0);
}

TEST_F(Kernel, ReadsFromAPipeUntilTheCountIsMet) {
    // Pieces arriving one by one still make one full count.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child leaves through _exit, so it neither runs on into the remaining tests nor flushes
    // stdio buffers copied from the parent.
    if (child == 0) {
        ::close(fds[0]);
        for (uint8_t byte : TEN_BYTES) {
            if (::write(fds[1], &byte, 1) != 1)
                ::_exit(1);
            ::usleep(1000);
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    uint8_t buffer[10] = {};
    // This descriptor did not come from hostOpen, and reading must work all the same. A single
    // system read may return after the first byte, so reaching 10 takes repeated reads.
    EXPECT_EQ(hostRead(fds[0], buffer, 10), 10);
    EXPECT_EQ(std::memcmp(buffer, TEN_BYTES.data(), 10), 0);
    EXPECT_EQ(hostClose(fds[0]), 0);
    int status = 0;
    ::waitpid(child, &status, 0);
}

TEST_F(Kernel, SeeksFromStartCurrentAndEnd) {
    const int32_t handle = hostOpen(write("file", TEN_BYTES).c_str(), 0x8000, 0x100);
    ASSERT_GE(handle, 0);
    uint8_t byte = 0;
    EXPECT_EQ(hostSeek(handle, 7, HOST_SEEK_SET), 7);
    ASSERT_EQ(hostRead(handle, &byte, 1), 1);
    EXPECT_EQ(byte, 7);
    // Reading byte 7 left the caller at 8, so -3 gives 5. Buffering may have moved the descriptor
    // itself further on, and that must not show in the result.
    EXPECT_EQ(hostSeek(handle, -3, HOST_SEEK_CUR), 5);
    ASSERT_EQ(hostRead(handle, &byte, 1), 1);
    EXPECT_EQ(byte, 5);
    EXPECT_EQ(hostSeek(handle, -1, HOST_SEEK_END), 9);
    ASSERT_EQ(hostRead(handle, &byte, 1), 1);
    EXPECT_EQ(byte, 9);
    EXPECT_EQ(hostSeek(handle, 0, HOST_SEEK_SET), 0);
    ASSERT_EQ(hostRead(handle, &byte, 1), 1);
    EXPECT_EQ(byte, 0);
    EXPECT_LT(hostSeek(handle, -1, HOST_SEEK_SET), 0);
    EXPECT_LT(hostSeek(handle, 0, 3), 0);
    EXPECT_EQ(hostClose(handle), 0);
}

// Reads go through a buffer per handle; whatever mix of reads and seeks a
// host makes, it must see the file's bytes at its own position, as if each
// read went to the file. A file larger than the buffer, read by sizes
// around the fills and the buffer's size, against a plain model of it.
TEST_F(Kernel, ReadsAndSeeksSeeTheFileAsItIs) {
    std::vector<uint8_t> content(200000);
    // The fixed seed and the direct use of the generator, without a library distribution, give the
    // same content and the same steps on each run.
    std::mt19937 random(12345);
    for (uint8_t &byte : content)
        byte = static_cast<uint8_t>(random());
    const int32_t handle = hostOpen(write("large", content).c_str(), 0x8000, 0x100);
    ASSERT_GE(handle, 0);

    const int32_t size = static_cast<int32_t>(content.size());
    const int32_t readSizes[] = {0, 1, 2, 4, 18, 24, 1080, 4095, 4096, 4097, 8191, 30000, 65535, 65536, 65537, 140000};
    int32_t position = 0;
    // The 16 spare bytes leave room for the check of the byte after the data, even when a read
    // returns the full 140000.
    std::vector<uint8_t> got(140000 + 16);
    for (int step = 0; step < 3000; ++step) {
        SCOPED_TRACE(testing::Message() << "step " << step << " at " << position);
        // Values 0 to 6 read, 7 to 9 seek from the current position, the start and the end, and 10
        // only asks for the position.
        const uint32_t choice = random() % 11;
        if (choice < 7) {
            const int32_t count = readSizes[random() % std::size(readSizes)];
            std::fill(got.begin(), got.end(), 0xEE);
            // The position may lie past the end after a seek, hence the lower bound of 0. At
            // 199000 a count of 4096 gives 1000; at 200050 it gives 0.
            const int32_t expected = std::max(0, std::min(count, size - position));
            ASSERT_EQ(hostRead(handle, got.data(), count), expected);
            ASSERT_EQ(std::memcmp(got.data(), content.data() + position, static_cast<size_t>(expected)), 0);
            ASSERT_EQ(got[static_cast<size_t>(expected)], 0xEE);
            position += expected;
        } else if (choice == 7) {
            // Backwards into what was just read, or forwards past it.
            const int32_t offset = static_cast<int32_t>(random() % 20001) - 10000;
            const int32_t target = position + offset;
            // From position 3000 an offset of -5000 would land at -2000 and must be refused. The
            // model keeps its position here, so later steps also check that a refused seek moved
            // nothing.
            if (target < 0) {
                ASSERT_LT(hostSeek(handle, offset, HOST_SEEK_CUR), 0);
            } else {
                ASSERT_EQ(hostSeek(handle, offset, HOST_SEEK_CUR), target);
                position = target;
            }
        } else if (choice == 8) {
            // Targets reach up to 99 bytes past the end: such a seek succeeds, and reads from
            // there return 0.
            const int32_t target = static_cast<int32_t>(random() % static_cast<uint32_t>(size + 100));
            ASSERT_EQ(hostSeek(handle, target, HOST_SEEK_SET), target);
            position = target;
        } else if (choice == 9) {
            const int32_t back = static_cast<int32_t>(random() % 5000);
            ASSERT_EQ(hostSeek(handle, -back, HOST_SEEK_END), size - back);
            position = size - back;
        } else {
            // Asking for the position changes nothing.
            ASSERT_EQ(hostSeek(handle, 0, HOST_SEEK_CUR), position);
        }
    }
    EXPECT_EQ(hostClose(handle), 0);
}

TEST_F(Kernel, ReadsWhatAFileGainsAfterItsEnd) {
    const std::string path = write("growing", TEN_BYTES);
    const int32_t handle = hostOpen(path.c_str(), 0x8000, 0x100);
    ASSERT_GE(handle, 0);
    uint8_t buffer[16];
    ASSERT_EQ(hostRead(handle, buffer, 16), 10);
    ASSERT_EQ(hostRead(handle, buffer, 16), 0);
    // The end has already been reported once, so the 3 bytes appended here are seen only if that
    // end is not remembered. fclose flushes them to the file before the next read.
    FILE *out = std::fopen(path.c_str(), "ab");
    ASSERT_NE(out, nullptr);
    std::fputs("abc", out);
    std::fclose(out);
    ASSERT_EQ(hostRead(handle, buffer, 16), 3);
    EXPECT_EQ(std::memcmp(buffer, "abc", 3), 0);
    EXPECT_EQ(hostClose(handle), 0);
}

// A descriptor closed behind the kernel's back and given out again by a
// later open reads the new file, not what was buffered for the old one.
TEST_F(Kernel, AReopenedDescriptorReadsItsOwnFile) {
    const int32_t first = hostOpen(write("first", TEN_BYTES).c_str(), 0x8000, 0x100);
    ASSERT_GE(first, 0);
    uint8_t byte = 0xEE;
    ASSERT_EQ(hostRead(first, &byte, 1), 1);
    // Closing with the system call bypasses hostClose, so the kernel gets no notice that the
    // handle has ended.
    ASSERT_EQ(::close(first), 0);
    // write closes its own stream before hostOpen runs, which leaves the old number free again.
    // Leftover buffered data would show as 1, 2, 3 in place of 42, 43.
    const int32_t second = hostOpen(write("second", {42, 43}).c_str(), 0x8000, 0x100);
    ASSERT_EQ(second, first); // the lowest free descriptor is given out again
    uint8_t buffer[4] = {};
    ASSERT_EQ(hostRead(second, buffer, 4), 2);
    EXPECT_EQ(buffer[0], 42);
    EXPECT_EQ(buffer[1], 43);
    EXPECT_EQ(hostClose(second), 0);
}

TEST_F(Kernel, ReadsANamedPipeUntilTheCountIsMet) {
    const std::string path = folder + "/fifo";
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    created.push_back(path);
    // Opening a named pipe blocks until the other end is opened too, so the writer must already be
    // a separate process when hostOpen is called below.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int fd = ::open(path.c_str(), O_WRONLY);
        if (fd < 0)
            ::_exit(1);
        for (uint8_t byte : TEN_BYTES) {
            if (::write(fd, &byte, 1) != 1)
                ::_exit(1);
            ::usleep(1000);
        }
        ::_exit(0);
    }
    const int32_t handle = hostOpen(path.c_str(), 0x8000, 0x100);
    ASSERT_GE(handle, 0);
    uint8_t buffer[16] = {};
    EXPECT_EQ(hostRead(handle, buffer, 3), 3);
    // Anything the first call fetched beyond its 3 bytes must be delivered here, ahead of new data
    // from the pipe.
    EXPECT_EQ(hostRead(handle, buffer + 3, 7), 7);
    EXPECT_EQ(std::memcmp(buffer, TEN_BYTES.data(), 10), 0);
    // With all ten bytes taken and the writer gone, the pipe reports an end, which is 0 and not an
    // error.
    EXPECT_EQ(hostRead(handle, buffer, 16), 0);
    EXPECT_EQ(hostClose(handle), 0);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// A folder opens for reading on POSIX, but every read of it fails: through
// the buffer and past it, the failure comes back as -1, not as an end.
TEST_F(Kernel, AFailedReadReturnsMinusOne) {
    const int32_t handle = hostOpen(folder.c_str(), 0x8000, 0x100);
    ASSERT_GE(handle, 0);
    std::vector<uint8_t> buffer(70000);
    EXPECT_EQ(hostRead(handle, buffer.data(), 1), -1);
    EXPECT_EQ(hostRead(handle, buffer.data(), 70000), -1);
    EXPECT_EQ(hostClose(handle), 0);
}

TEST_F(Kernel, ClosedHandlesAreGone) {
    const int32_t handle = hostOpen(write("file", TEN_BYTES).c_str(), 0x8000, 0x100);
    ASSERT_GE(handle, 0);
    EXPECT_EQ(hostClose(handle), 0);
    uint8_t byte;
    // Nothing is opened after the close, so the number cannot yet belong to another file and each
    // call has to fail.
    EXPECT_LT(hostRead(handle, &byte, 1), 0);
    EXPECT_LT(hostSeek(handle, 0, HOST_SEEK_SET), 0);
    EXPECT_LT(hostClose(handle), 0);
    EXPECT_LT(hostClose(-1), 0);
}

TEST_F(Kernel, AllocatesWritableBlocks) {
    // Size 0 must also give a non-null block that hostFree accepts.
    for (uint32_t size : {0u, 1u, 17u, 1u << 20}) {
        SCOPED_TRACE(size);
        auto *block = static_cast<uint8_t *>(hostAlloc(size));
        ASSERT_NE(block, nullptr);
        std::memset(block, 0x5A, size);
        hostFree(block);
    }
}

TEST_F(Kernel, PalettesRoundTrip) {
    // Both arrays hold the same two four-byte entries in opposite order, so telling the palettes
    // apart depends on entry order.
    const uint8_t blackWhite[8] = {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0};
    const uint8_t whiteBlack[8] = {0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0};
    const uint32_t first = hostCreatePalette(blackWhite, 0);
    const uint32_t second = hostCreatePalette(whiteBlack, 0);
    const uint32_t third = hostCreatePalette(blackWhite, 0x1234);
    EXPECT_NE(first, second);
    uint8_t entries[8];
    // Entries are read only after all three palettes exist, so a later one that overwrote an
    // earlier one would show. The pairs hold pointers, not arrays, which is why the comparison
    // names the length 8.
    for (const auto &[palette, expected] :
         {std::pair{first, blackWhite}, std::pair{second, whiteBlack}, std::pair{third, blackWhite}}) {
        std::memset(entries, 0x77, sizeof entries);
        ASSERT_EQ(hostPaletteEntries(palette, entries), 1);
        EXPECT_EQ(std::memcmp(entries, expected, 8), 0);
    }
    // Asking again for the same palette does not grow the table.
    EXPECT_EQ(hostCreatePalette(blackWhite, 0), first);
    // Values that no call returned are not palettes.
    std::memset(entries, 0x77, sizeof entries);
    // A refused lookup returns 0 and leaves the caller's buffer alone, as the surviving 0x77
    // shows. A null buffer is refused even for a valid palette.
    EXPECT_EQ(hostPaletteEntries(0, entries), 0);
    EXPECT_EQ(hostPaletteEntries(0xFFFFFFFFu, entries), 0);
    EXPECT_EQ(entries[0], 0x77);
    EXPECT_EQ(hostPaletteEntries(first, nullptr), 0);
}

} // namespace
