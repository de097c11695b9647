#include "document_job.h"

#include <memory>

#include "image_writer.h"
#include "output_file.h"

namespace zorb::tool {

Status decodeToDocument(const FilterModule &module, const std::vector<DocumentPage> &pages, const std::string &output,
                        ImageFormat format, const DecodeOptions &options, ProgressBar *rows) {
    // A page that is no ZORB file, or too large, fails before anything is
    // decoded or written.
    std::vector<ModuleDecode> decodes(pages.size());
    for (size_t i = 0; i < pages.size(); ++i) {
        if (Status status = prepareImageDecode(module, pages[i].input, pages[i].source, options, decodes[i]); !status)
            return status;
    }
    OutputFile out;
    if (Status status = out.open(output); !status)
        return std::move(status).about(output);
    const std::unique_ptr<RowSink> writer =
        makeImageWriter(format, out, {options.resolution, static_cast<uint32_t>(pages.size())});
    Status status;
    for (size_t i = 0; i < pages.size() && status; ++i)
        status = decodeIntoSink(module, pages[i].input, pages[i].source, decodes[i], writer.get(), {}, rows);
    if (status)
        status = writer->finish().about(output);
    if (status)
        status = out.commit().about(output);
    if (out.failed())
        return std::move(status).about(output); // the output could not take the bytes
    return status;
}

} // namespace zorb::tool
