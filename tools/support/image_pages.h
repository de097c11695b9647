// Images with several pages, read a page at a time from one input: the
// directories of a TIFF, the images of a netpbm stream (PBM, PGM, PPM and
// PAM images one after another, as netpbm tools write them to a pipe). Any
// other image is one page. A stream is read once, in order.
#ifndef ZORB_TOOLS_IMAGE_PAGES_H
#define ZORB_TOOLS_IMAGE_PAGES_H

#include <cstdint>
#include <optional>
#include <string>

#include "bilevel_image.h"
#include "image_input.h"
#include "image_io.h"
#include "status.h"

namespace zorb::tool {

class PageReader {
public:
    explicit PageReader(ImageInput &input) : input_(input) {}

    // Reads the next page as readImage reads an image (each page checked
    // against the pixel limit before it is allocated). found tells whether
    // there was a next page; a failure gives the reason it cannot be read.
    Status next(const ReadOptions &options, BilevelImage &image, bool &found);
    // Passes over the next page: a TIFF's without reading it, a stream's by
    // reading it (and dropping its pixels). Returns as next does.
    Status skip(const ReadOptions &options, bool &found);

    // Whether a page follows the ones read: for a TIFF from its directories,
    // for a netpbm stream from the start of another image after white space
    // (anything else after an image is left unread, as after a single one).
    // With patience, a stream that sends nothing for that many milliseconds
    // is taken to hold no more (its writer may keep it open); without, the
    // look waits for the stream's next bytes or its end.
    bool more(std::optional<int> patience = std::nullopt);

    // How many pages the input holds, when it says so without being read (a
    // TIFF's directories); nothing for a stream of images.
    std::optional<uint32_t> knownCount() const { return tiffPages_; }

    // The pages read or passed over so far.
    uint32_t pagesRead() const { return read_; }

private:
    Status start();

    ImageInput &input_;
    bool started_ = false;
    bool netpbm_ = false;
    std::optional<uint32_t> tiffPages_;
    uint32_t read_ = 0;
};

} // namespace zorb::tool

#endif
