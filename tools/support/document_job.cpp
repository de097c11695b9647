#include "document_job.h"

#include <memory>

#include "file_io.h"
#include "image_writer.h"
#include "output_file.h"

namespace zorb::tool {

ConversionResult decodeToDocument(const FilterModule &module, const std::vector<DocumentPage> &pages,
                                  const std::string &output, ImageFormat format, const DecodeOptions &options,
                                  ProgressBar *rows) {
    // A page that is no ZORB file, or too large, fails before anything is
    // decoded or written.
    std::vector<ModuleDecode> decodes(pages.size());
    for (size_t i = 0; i < pages.size(); ++i) {
        if (ConversionResult failure = prepareImageDecode(module, pages[i].input, pages[i].source, options, decodes[i]))
            return failure;
    }
    OutputFile out;
    if (Status status = out.open(output); !status)
        return ConversionFailure{output, status.reason()};
    const std::unique_ptr<RowSink> writer =
        makeImageWriter(format, out, {options.resolution, static_cast<uint32_t>(pages.size())});
    ConversionResult failure;
    for (size_t i = 0; i < pages.size() && !failure; ++i)
        failure = decodeIntoSink(module, pages[i].input, pages[i].source, decodes[i], writer.get(), {}, rows);
    if (Status status; !failure && !(status = writer->finish()))
        failure = ConversionFailure{output, status.reason()};
    if (Status status; !failure && !(status = out.commit()))
        failure = ConversionFailure{output, status.reason()};
    if (failure && out.failed())
        failure->file = output; // the output could not take the bytes
    return failure;
}

bool readInputList(const std::string &path, std::vector<std::string> &inputs, std::string &error) {
    std::vector<uint8_t> bytes;
    if (Status status = readWholeFile(path == "-" ? "/dev/stdin" : path, bytes); !status) {
        error = status.reason();
        return false;
    }
    std::string line;
    for (size_t i = 0; i <= bytes.size(); ++i) {
        if (i == bytes.size() || bytes[i] == '\n') {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (!line.empty())
                inputs.push_back(line);
            line.clear();
        } else {
            line += static_cast<char>(bytes[i]);
        }
    }
    return true;
}

} // namespace zorb::tool
