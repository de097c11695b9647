// zorb decode into one document: every input a page, in the order given,
// of one multi-page TIFF or one PDF.
#ifndef ZORB_TOOLS_DOCUMENT_JOB_H
#define ZORB_TOOLS_DOCUMENT_JOB_H

#include <string>
#include <vector>

#include "batch.h"
#include "decode_job.h"
#include "filter_module.h"
#include "image_io.h"
#include "progress.h"

namespace zorb::tool {

// One page: the name shown for it and the path the module opens.
struct DocumentPage {
    std::string input;
    std::string source;
};

// Probes every page (each checked against the pixel limit) and then
// decodes them in turn, each row by row straight into the document's
// writer, into output ("-" for stdout) in format (one that holds pages).
// A regular file is written all or nothing: a page that fails leaves no
// output. A failure names the page, or the output.
Status decodeToDocument(const FilterModule &module, const std::vector<DocumentPage> &pages, const std::string &output,
                        ImageFormat format, const DecodeOptions &options, ProgressBar *rows);

} // namespace zorb::tool

#endif
