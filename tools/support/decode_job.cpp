#include "decode_job.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "image_writer.h"
#include "output_file.h"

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

namespace {

uint32_t imageHeight(const BitmapDesc &bitmap) {
    return bitmap.height > 0 ? static_cast<uint32_t>(bitmap.height) : 0;
}

} // namespace

ConversionResult prepareImageDecode(const FilterModule &module, const std::string &input, const std::string &source,
                                    const DecodeOptions &options, ModuleDecode &decode) {
    decode = prepareDecode(module, source, options.overrides);
    if (decode.probe != ProbeStatus::recognised)
        return ConversionFailure{input, decodeFailure(decode)};
    if (Status status = checkPixelLimit(decode.bitmap.width, imageHeight(decode.bitmap), options.maxPixels); !status)
        return ConversionFailure{input, status.reason()};
    return std::nullopt;
}

ConversionResult decodeIntoSink(const FilterModule &module, const std::string &input, const std::string &source,
                                ModuleDecode &decode, RowSink *sink, const RowHandler &observe, ProgressBar *rows) {
    const uint32_t width = decode.bitmap.width;
    const uint32_t height = imageHeight(decode.bitmap);
    if (sink != nullptr) {
        if (Status status = sink->beginImage(width, height); !status)
            return ConversionFailure{input, status.reason()};
    }
    if (rows != nullptr)
        rows->setTotal(height);

    std::vector<uint8_t> row(sink != nullptr && height > 0 ? (static_cast<size_t>(width) + 7) / 8 : 0);
    uint32_t written = 0;
    Status sinkStatus;
    bool zeroIsBlack = false;
    // Rows come top row first; one that never came is left white.
    auto writeUpTo = [&](uint32_t end, const uint8_t *moduleRow) {
        std::fill(row.begin(), row.end(), uint8_t{0});
        while (sinkStatus.ok() && written < end) {
            sinkStatus = sink->writeRow(row.data());
            ++written;
        }
        if (moduleRow != nullptr && sinkStatus.ok()) {
            toBlackIsOne(moduleRow, decode.bitmap.bytesPerLine, zeroIsBlack, width, row.data());
            sinkStatus = sink->writeRow(row.data());
            ++written;
        }
    };
    loadRows(module, source, decode, [&](const RowView &delivered) {
        if (observe)
            observe(delivered);
        if (rows != nullptr)
            rows->setDone(static_cast<uint64_t>(delivered.index) + 1);
        if (sink == nullptr || !sinkStatus.ok() || delivered.index < 0 ||
            static_cast<uint32_t>(delivered.index) >= height || static_cast<uint32_t>(delivered.index) < written)
            return;
        if (written == 0)
            zeroIsBlack = zeroBitsAreBlack(*delivered.bitmap);
        writeUpTo(static_cast<uint32_t>(delivered.index), delivered.bytes);
    });
    if (std::string failure = decodeFailure(decode); !failure.empty())
        return ConversionFailure{input, failure};
    if (sink != nullptr && sinkStatus.ok())
        writeUpTo(height, nullptr);
    if (!sinkStatus.ok())
        return ConversionFailure{input, sinkStatus.reason()};
    return std::nullopt;
}

ConversionResult decodeToImageFile(const FilterModule &module, const std::string &input, const std::string &source,
                                   const std::string &output, ImageFormat format, const DecodeOptions &options,
                                   ProgressBar *rows) {
    ModuleDecode decode;
    if (ConversionResult failure = prepareImageDecode(module, input, source, options, decode))
        return failure;
    OutputFile out;
    if (Status status = out.open(output); !status)
        return ConversionFailure{output, status.reason()};
    const std::unique_ptr<RowSink> writer = makeImageWriter(format, out, {options.resolution, 1});
    ConversionResult failure = decodeIntoSink(module, input, source, decode, writer.get(), {}, rows);
    if (Status status; !failure && !(status = writer->finish()))
        failure = ConversionFailure{input, status.reason()};
    if (Status status; !failure && !(status = out.commit()))
        failure = ConversionFailure{output, status.reason()};
    if (failure && out.failed())
        failure->file = output; // the output could not take the bytes
    return failure;
}

} // namespace zorb::tool
