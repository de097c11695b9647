// The built libzorbflt.so as a host meets it: loaded with dlopen, its entry
// points looked up by name, its host services taken from libzorbkern.so;
// and its dynamic symbol table: exactly three exports, seven host imports.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "zorb_files.h"
#include "zorbflt.h"
#include "zorbkern.h"

namespace {

// A file in a fresh temporary folder, removed again at the end.
class TempFile {
public:
    // Failures abort, since the fatal gtest assertions return from their function and cannot be
    // used in a constructor.
    explicit TempFile(const std::vector<uint8_t> &content) {
        // mkdtemp writes the final name over the X characters, so this must be a writable array.
        char folder[] = "/tmp/zorb-module-XXXXXX";
        if (mkdtemp(folder) == nullptr)
            std::abort();
        folder_ = folder;
        path_ = folder_ + "/image.zorb";
        FILE *out = std::fopen(path_.c_str(), "wb");
        if (out == nullptr || std::fwrite(content.data(), 1, content.size(), out) != content.size())
            std::abort();
        std::fclose(out);
    }
    // The file goes first because rmdir removes only an empty folder.
    ~TempFile() {
        std::remove(path_.c_str());
        ::rmdir(folder_.c_str());
    }
    const std::string &path() const { return path_; }

private:
    std::string folder_, path_;
};

class BuiltModule : public ::testing::Test {
protected:
    void SetUp() override {
        // RTLD_NOW resolves the imported functions during loading, so an absent host service fails
        // here and not at its first call. RTLD_LOCAL keeps the module's names from libraries
        // loaded later.
        handle = dlopen(ZORB_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle, nullptr) << dlerror();
        info = reinterpret_cast<FltInfoFn>(dlsym(handle, "fltInfo"));
        load = reinterpret_cast<FltLoadFn>(dlsym(handle, "fltLoad"));
        ASSERT_NE(info, nullptr);
        ASSERT_NE(load, nullptr);
    }
    // gtest runs this even after a fatal failure in SetUp, when the handle may still be null.
    void TearDown() override {
        if (handle != nullptr)
            dlclose(handle);
    }

    void *handle = nullptr;
    FltInfoFn info = nullptr;
    FltLoadFn load = nullptr;
};

struct Row {
    std::vector<uint8_t> bytes;
    uint32_t flags;
    int32_t index;
};

// Global because the callback is a plain function whose 32-bit userData cannot carry a 64-bit
// pointer. It outlives each test, so a test clears it before calling load.
std::vector<Row> received;

int32_t keepRow(ImageInfo *, BitmapDesc *bitmap, uint8_t *row, uint32_t flags, int32_t rowIndex, int32_t rowCount,
                uint32_t userData) {
    EXPECT_EQ(rowCount, 1);
    EXPECT_EQ(userData, 77u);
    // Copies the bytes, so the checks after load do not depend on the row buffer. The length comes
    // from the descriptor that the test filled in.
    received.push_back(Row{std::vector<uint8_t>(row, row + bitmap->bytesPerLine), flags, rowIndex});
    return 1;
}

TEST_F(BuiltModule, DllMainReturnsOne) {
    using DllMainFn = int32_t (*)(void *, uint32_t, void *);
    auto dllMain = reinterpret_cast<DllMainFn>(dlsym(handle, "DllMain"));
    ASSERT_NE(dllMain, nullptr);
    // These are the four reason codes that Windows passes to a DllMain.
    for (uint32_t reason : {0u, 1u, 2u, 3u})
        EXPECT_EQ(dllMain(handle, reason, nullptr), 1);
}

TEST_F(BuiltModule, DecodesTheEndToEndFileAsAHostDoes) {
    const TempFile file(zorb::testing::endToEndFile(0x01));
    const int32_t fileHandle = hostOpen(file.path().c_str(), HOST_ACCESS_READ_BINARY, HOST_PERMISSION_READ);
    ASSERT_GE(fileHandle, 0);
    // Moves the handle away from the start, so info has to find the header by itself and not rely
    // on the position it is given.
    ASSERT_EQ(hostSeek(fileHandle, 7, HOST_SEEK_SET), 7);

    ImageInfo imageInfo{};
    InfoQuery query{};
    query.fileHandle = fileHandle;
    query.imageInfo = &imageInfo;
    ASSERT_EQ(info(&query), 1);
    EXPECT_EQ(imageInfo.formatCode, 31);
    EXPECT_STREQ(imageInfo.formatName, "ZORB Proprietary");
    EXPECT_EQ(imageInfo.width, 8);
    EXPECT_EQ(imageInfo.height, 2);
    EXPECT_EQ(imageInfo.bitsPerPixel, 1);
    EXPECT_EQ(imageInfo.imageSize, 8);
    EXPECT_EQ(imageInfo.layoutCode, 2);
    // The handle stays the host's, open and just after the header.
    EXPECT_EQ(hostSeek(fileHandle, 0, HOST_SEEK_CUR), 24);
    // The load request below carries the file name and no handle, so the host can close its own
    // first.
    EXPECT_EQ(hostClose(fileHandle), 0);

    BitmapDesc bitmap{};
    bitmap.width = static_cast<uint32_t>(imageInfo.width);
    bitmap.height = imageInfo.height;
    // Eight pixels of one bit fill one byte, and keepRow copies this many bytes per row.
    bitmap.bytesPerLine = 1;
    bitmap.paletteParam = 5;
    LoadRequest request{};
    request.fileName = file.path().c_str();
    request.bitmap = &bitmap;
    request.rowCallback = keepRow;
    request.userData = 77;
    request.imageInfo = &imageInfo;
    received.clear();
    ASSERT_EQ(load(&request), RESULT_OK);
    ASSERT_EQ(received.size(), 2u);
    // Four 1-bits, then four 0-bits; with the palette checked below, that is four black pixels
    // followed by four white.
    EXPECT_EQ(received[0].bytes, std::vector<uint8_t>{0xF0});
    EXPECT_EQ(received[0].flags, 7u);
    EXPECT_EQ(received[0].index, 0);
    EXPECT_EQ(received[1].bytes, std::vector<uint8_t>{0xFB});
    EXPECT_EQ(received[1].flags, 11u);
    EXPECT_EQ(received[1].index, 1);

    // The palette came from the same kernel that this host uses.
    uint8_t entries[8] = {};
    // Two entries of four bytes each: colour 0 is white and colour 1 is black.
    ASSERT_EQ(hostPaletteEntries(bitmap.palette, entries), 1);
    const uint8_t whiteThenBlack[8] = {0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(entries, whiteThenBlack, 8), 0);
    EXPECT_EQ(bitmap.layoutCode, 2);
}

TEST_F(BuiltModule, ReportsAMissingFileAsOpenFailed) {
    BitmapDesc bitmap{};
    bitmap.width = 8;
    bitmap.height = 2;
    bitmap.bytesPerLine = 1;
    ImageInfo imageInfo{};
    imageInfo.height = 2;
    LoadRequest request{};
    request.fileName = "/nonexistent/zorb/image.zorb";
    request.bitmap = &bitmap;
    // The callback is set so that a row delivered despite the failure would show up in received.
    request.rowCallback = keepRow;
    request.imageInfo = &imageInfo;
    received.clear();
    EXPECT_EQ(load(&request), RESULT_OPEN_FAILED);
    EXPECT_TRUE(received.empty());
}

// Symbol names of nm -D output lines, split into defined and undefined.
struct DynamicSymbols {
    std::set<std::string> defined, undefined;
};

// If the pipe cannot be opened both sets stay empty, and the caller's comparison with the expected
// exports fails.
DynamicSymbols readDynamicSymbols(const std::string &library) {
    DynamicSymbols symbols;
    const std::string command = std::string(ZORB_NM) + " -D --format=posix " + library;
    FILE *pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return symbols;
    char line[512];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        // POSIX format: NAME TYPE [VALUE SIZE]
        std::istringstream fields(line);
        std::string name, type;
        if (!(fields >> name >> type))
            continue;
        // Cuts a version suffix, so name@VERSION becomes name. Without an @, find gives npos and
        // substr keeps the whole name.
        const std::string bare = name.substr(0, name.find('@'));
        // U marks an undefined symbol; lower-case w and v mark weak ones that have no definition
        // in this library.
        if (type == "U" || type == "w" || type == "v")
            symbols.undefined.insert(bare);
        else
            symbols.defined.insert(bare);
    }
    // pclose returns the exit status of the command, so an nm that fails is reported here with its
    // command line.
    EXPECT_EQ(pclose(pipe), 0) << command;
    return symbols;
}

TEST(BuiltModuleSymbols, ExportsTheThreeEntryPointsAndImportsTheSevenHostServices) {
    const DynamicSymbols symbols = readDynamicSymbols(ZORB_MODULE_PATH);
    // Compares whole sets, so an extra export fails as surely as one that is absent.
    EXPECT_EQ(symbols.defined, (std::set<std::string>{"DllMain", "fltInfo", "fltLoad"}));

    // Other undefined names, such as those from the C library, are left out. rfind with position 0
    // can match only at the start, which makes it a prefix test.
    std::set<std::string> hostImports;
    for (const std::string &name : symbols.undefined)
        if (name.rfind("host", 0) == 0)
            hostImports.insert(name);
    EXPECT_EQ(hostImports, (std::set<std::string>{"hostAlloc", "hostClose", "hostCreatePalette", "hostFree",
                                                  "hostOpen", "hostRead", "hostSeek"}));
    // Nothing from the C++ runtime: the module needs no exceptions or new.
    for (const std::string &name : symbols.undefined)
        EXPECT_NE(name.rfind("_Z", 0), 0u) << name;
}

} // namespace
