#include "document_job.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "decode_job.h"
#include "document_writer.h"
#include "file_io.h"

namespace zorb::tool {

namespace {

std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

} // namespace

bool isPdfName(const std::string &name) { return lowered(name) == "pdf"; }

bool isPdfPath(const std::string &path) {
    return path.size() > 4 && lowered(path.substr(path.size() - 4)) == ".pdf";
}

ConversionResult decodeToDocument(const FilterModule &module, const std::vector<DocumentPage> &pages,
                                  const std::string &output, const DocumentSettings &settings) {
    std::unique_ptr<DocumentWriter> writer =
        settings.format == DocumentFormat::pdf
            ? makePdfDocument(settings.resolution)
            : makeTiffDocument(settings.resolution, static_cast<uint32_t>(std::min<size_t>(pages.size(), 65535)));
    std::string error;
    for (const DocumentPage &page : pages) {
        const ModuleDecode decode = decodeWithModule(module, page.source, settings.overrides);
        if (std::string failure = decodeFailure(decode); !failure.empty())
            return ConversionFailure{page.input, failure};
        const BilevelImage image = decodedImage(decode);
        if (!writer->beginImage(image.width, image.height, error))
            return ConversionFailure{page.input, error};
        for (uint32_t y = 0; y < image.height; ++y) {
            if (!writer->row(image.row(y), error))
                return ConversionFailure{page.input, error};
        }
        if (!writer->finishImage(error))
            return ConversionFailure{page.input, error};
    }
    std::vector<uint8_t> bytes;
    if (!writer->finish(bytes, error))
        return ConversionFailure{output, error};
    if (output == "-") {
        if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size() || std::fflush(stdout) != 0)
            return ConversionFailure{"-", std::string("cannot write to stdout: ") + std::strerror(errno)};
        return std::nullopt;
    }
    if (!writeFileAtomically(output, bytes, error))
        return ConversionFailure{output, error};
    return std::nullopt;
}

bool readInputList(const std::string &path, std::vector<std::string> &inputs, std::string &error) {
    std::vector<uint8_t> bytes;
    if (!readWholeFile(path == "-" ? "/dev/stdin" : path, bytes, error))
        return false;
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
