// The pages of a benchmark corpus: every .pbm file of a folder, in name
// order, as 1 = black images.
#ifndef ZORB_BENCH_PAGE_SET_H
#define ZORB_BENCH_PAGE_SET_H

#include <string>
#include <vector>

#include "bilevel_image.h"

namespace zorb::bench {

struct Page {
    std::string name; // the file name without .pbm
    tool::BilevelImage image;
};

// Loads the folder's pages; only, when not empty, names the pages to keep.
// On failure returns false with one line saying why.
bool loadPages(const std::string &folder, const std::vector<std::string> &only,
               std::vector<Page> &pages, std::string &error);

} // namespace zorb::bench

#endif
