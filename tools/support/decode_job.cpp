#include "decode_job.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "file_io.h"

namespace zorb::tool {

std::string decodeFailure(const ModuleDecode &decode) {
    if (decode.probe == ProbeStatus::openFailed)
        return decode.openError;
    if (decode.probe == ProbeStatus::notZorb)
        return "not a ZORB file";
    if (decode.result != RESULT_OK)
        return describeResult(decode);
    return {};
}

ConversionResult decodeToImageFile(const FilterModule &module, const std::string &input, const std::string &source,
                                   const std::string &output, ImageFormat format, const BitmapOverrides &overrides,
                                   ProgressBar *rows, std::optional<Resolution> resolution) {
    std::function<void(int32_t)> onRow;
    if (rows != nullptr) {
        ImageInfo info{};
        std::string ignored;
        if (probeFile(module, source, info, ignored) == ProbeStatus::recognised)
            rows->setTotal(static_cast<uint64_t>(std::max(0, overrides.height.value_or(info.height))));
        onRow = [rows](int32_t index) { rows->setDone(static_cast<uint64_t>(index) + 1); };
    }
    const ModuleDecode decode = decodeWithModule(module, source, overrides, onRow);
    if (std::string failure = decodeFailure(decode); !failure.empty())
        return ConversionFailure{input, failure};
    std::vector<uint8_t> bytes;
    std::string error;
    if (!formatImage(decodedImage(decode), format, bytes, error, resolution))
        return ConversionFailure{input, error};
    if (output == "-") {
        if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size() || std::fflush(stdout) != 0)
            return ConversionFailure{"-", std::string("cannot write to stdout: ") + std::strerror(errno)};
        return std::nullopt;
    }
    if (!writeFileAtomically(output, bytes, error))
        return ConversionFailure{output, error};
    return std::nullopt;
}

} // namespace zorb::tool
