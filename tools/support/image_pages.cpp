/*
 * Steps through an input page by page, counting the pages in read_. The first call to next, skip
 * or more looks at the opening bytes without consuming them and settles the kind once: a TIFF gets
 * a page count, a netpbm stream a flag, and anything else stays a single page. For a TIFF, read_
 * is also the directory to read next; a stream has no index, so its position in the input decides
 * which image comes.
 */
#include "image_pages.h"

#include <vector>

#include "netpbm_scanner.h"
#include "tiff_io.h"

namespace zorb::tool {

namespace {

bool isNetpbmMagic(const uint8_t *bytes, size_t size) {
    return size >= 2 && bytes[0] == 'P' && bytes[1] >= '1' && bytes[1] <= '7';
}

} // namespace

Status PageReader::start() {
    started_ = true;
    std::vector<uint8_t> magic(8);
    // Shrunk to what was there, so a shorter input is judged on its own bytes and not on zero
    // padding.
    magic.resize(input_.peekBytes(magic.data(), magic.size()));
    if (input_.failed())
        return Failure{input_.readError()};
    if (isTiff(magic)) {
        // A TIFF that cannot be opened is one page, whose read says what is
        // wrong (on one line, as every reader's reason).
        uint32_t pages = 1;
        tiffPages_ = countTiffPages(input_, pages) ? pages : 1;
    } else {
        netpbm_ = isNetpbmMagic(magic.data(), magic.size());
    }
    return {};
}

Status PageReader::next(const ReadOptions &options, BilevelImage &image, bool &found) {
    found = false;
    if (!started_) {
        if (Status status = start(); !status)
            return status;
    }
    // The first page is tried without asking more(), so an unreadable input fails with a reason.
    if (read_ > 0 && !more())
        return {};
    ReadOptions page = options;
    page.tiffPage = tiffPages_ ? read_ : 0;
    if (Status status = readImage(input_, page, image); !status) {
        if (status.reason().empty())
            return Failure{"cannot read page " + std::to_string(uint64_t{read_} + 1)};
        return status;
    }
    ++read_;
    found = true;
    return {};
}

Status PageReader::skip(const ReadOptions &options, bool &found) {
    found = false;
    if (!started_) {
        if (Status status = start(); !status)
            return status;
    }
    if (!tiffPages_) {
        BilevelImage dropped;
        return next(options, dropped, found);
    }
    if (read_ >= *tiffPages_)
        return {};
    ++read_;
    found = true;
    return {};
}

bool PageReader::more(std::optional<int> patience) {
    if (!started_ && !start())
        return false;
    if (read_ == 0)
        return true;
    if (tiffPages_)
        return read_ < *tiffPages_;
    if (!netpbm_)
        return false;
    const auto ready = [&] { return !patience || input_.readyWithin(*patience); };
    // Some writers put white space between images.
    while (ready() && NetpbmScanner::isSpace(input_.peek()))
        input_.get();
    uint8_t magic[2];
    // Only peeked: the next readImage needs the magic to tell the format.
    return ready() && isNetpbmMagic(magic, input_.peekBytes(magic, 2));
}

} // namespace zorb::tool
