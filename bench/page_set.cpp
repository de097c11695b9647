/*
 * Collects the matching .pbm paths of a folder, sorts them, then reads and parses each into a
 * page. The first file that fails ends the load, and pages appends to what the caller passed in.
 */
#include "page_set.h"

#include <algorithm>
#include <filesystem>

#include "file_io.h"
#include "pbm.h"

namespace zorb::bench {

bool loadPages(const std::string &folder, const std::vector<std::string> &only,
               std::vector<Page> &pages, std::string &error) {
    namespace fs = std::filesystem;
    // With an error code the iterator does not throw when the folder cannot be opened; the loop
    // then runs zero times and the code is tested after it.
    std::error_code code;
    std::vector<fs::path> files;
    for (const auto &entry : fs::directory_iterator(folder, code)) {
        if (entry.path().extension() != ".pbm")
            continue;
        const std::string name = entry.path().stem().string();
        if (only.empty() || std::find(only.begin(), only.end(), name) != only.end())
            files.push_back(entry.path());
    }
    if (code) {
        error = folder + ": " + code.message();
        return false;
    }
    // Directory order is unspecified, so sorting keeps runs comparable.
    std::sort(files.begin(), files.end());
    for (const fs::path &file : files) {
        std::vector<uint8_t> bytes;
        Page page;
        page.name = file.stem().string();
        tool::Status status = tool::readWholeFile(file.string(), bytes);
        if (status)
            status = tool::parsePbm(bytes, page.image);
        if (!status) {
            error = file.string() + ": " + status.reason();
            return false;
        }
        page.image.clearPadding();
        pages.push_back(std::move(page));
    }
    if (pages.empty()) {
        error = folder + ": no matching .pbm pages";
        return false;
    }
    return true;
}

} // namespace zorb::bench
