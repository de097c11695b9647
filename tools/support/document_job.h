// zorb decode into one document: every input a page, in the order given,
// of one multi-page TIFF or one PDF.
#ifndef ZORB_TOOLS_DOCUMENT_JOB_H
#define ZORB_TOOLS_DOCUMENT_JOB_H

#include <optional>
#include <string>
#include <vector>

#include "batch.h"
#include "filter_module.h"
#include "module_decode.h"
#include "resolution.h"

namespace zorb::tool {

enum class DocumentFormat { tiff, pdf };

// "pdf" (any case) names a format that only documents have.
bool isPdfName(const std::string &name);
// Whether the path ends in .pdf (any case).
bool isPdfPath(const std::string &path);

// One page: the name shown for it and the path the module opens.
struct DocumentPage {
    std::string input;
    std::string source;
};

struct DocumentSettings {
    DocumentFormat format = DocumentFormat::pdf;
    std::optional<Resolution> resolution;
    BitmapOverrides overrides;
};

// Decodes every page in turn and writes the document to output ("-" for
// stdout), all or nothing: a page that fails leaves no output.
ConversionResult decodeToDocument(const FilterModule &module, const std::vector<DocumentPage> &pages,
                                  const std::string &output, const DocumentSettings &settings);

// The inputs that a --list file names, one a line; empty lines are skipped.
bool readInputList(const std::string &path, std::vector<std::string> &inputs, std::string &error);

} // namespace zorb::tool

#endif
