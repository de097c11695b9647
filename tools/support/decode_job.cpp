/*
 * Carries one input from the module to a row sink and, for a single output, on to a committed
 * file. prepareImageDecode must come first: it fills the ModuleDecode that decodeIntoSink then
 * reads for the image's size and hands to loadRows. Rows reach the sink inside the loadRows
 * callback, where a sink error is only remembered; once loading ends, a module failure is reported
 * ahead of it. decodeToImageFile puts opening, finishing and committing around these two steps.
 */
#include "decode_job.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "image_writer.h"
#include "output_file.h"

namespace zorb::tool {

Status decodeStatus(const ModuleDecode &decode) {
    if (decode.probe == ProbeStatus::openFailed)
        return Failure{decode.openError};
    if (decode.probe == ProbeStatus::notZorb)
        return Failure{"not a ZORB file"};
    if (decode.result != RESULT_OK)
        return Failure{describeResult(decode)};
    return {};
}

namespace {

uint32_t imageHeight(const BitmapDesc &bitmap) {
    // A height of zero or below means no rows; the cast alone would turn -1 into 4294967295.
    return bitmap.height > 0 ? static_cast<uint32_t>(bitmap.height) : 0;
}

} // namespace

Status prepareImageDecode(const FilterModule &module, const std::string &input, const std::string &source,
                          const DecodeOptions &options, ModuleDecode &decode) {
    decode = prepareDecode(module, source, options.overrides);
    if (decode.probe != ProbeStatus::recognised)
        return decodeStatus(decode).about(input);
    return checkPixelLimit(decode.bitmap.width, imageHeight(decode.bitmap), options.maxPixels).about(input);
}

Status decodeIntoSink(const FilterModule &module, const std::string &input, const std::string &source,
                      ModuleDecode &decode, RowSink *sink, const RowHandler &observe, ProgressBar *rows) {
    const uint32_t width = decode.bitmap.width;
    const uint32_t height = imageHeight(decode.bitmap);
    if (sink != nullptr) {
        if (Status status = sink->beginImage(width, height); !status)
            return std::move(status).about(input);
    }
    if (rows != nullptr)
        rows->setTotal(height);

    // One buffer serves every row and stays empty without a sink. A width of 10 takes (10 + 7) / 8
    // = 2 bytes.
    std::vector<uint8_t> row(sink != nullptr && height > 0 ? (static_cast<size_t>(width) + 7) / 8 : 0);
    uint32_t written = 0;
    Status sinkStatus;
    bool zeroIsBlack = false;
    // Rows come top row first; one that never came is left white.
    auto writeUpTo = [&](uint32_t end, const uint8_t *moduleRow) {
        std::fill(row.begin(), row.end(), uint8_t{0});
        // written is the next row the sink is due. With written = 3 and end = 5, rows 3 and 4 go
        // out white, then the module's row goes out as row 5 and written becomes 6.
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
        // The observer runs before the filter below, so it also sees rows that the sink will not
        // get.
        if (observe)
            observe(delivered);
        if (rows != nullptr)
            rows->setDone(static_cast<uint64_t>(delivered.index) + 1);
        // The sink takes rows strictly in order, so a row outside the image, or one at or before
        // the last written, is dropped. The test for a negative index must precede the casts to
        // unsigned.
        if (sink == nullptr || !sinkStatus.ok() || delivered.index < 0 ||
            static_cast<uint32_t>(delivered.index) >= height || static_cast<uint32_t>(delivered.index) < written)
            return;
        // The polarity is read with the first row accepted and then holds for the whole image.
        if (written == 0)
            zeroIsBlack = zeroBitsAreBlack(*delivered.bitmap);
        writeUpTo(static_cast<uint32_t>(delivered.index), delivered.bytes);
    });
    if (Status status = decodeStatus(decode); !status)
        return std::move(status).about(input);
    // Rows missing after the last delivered one are filled in only when the decode succeeded.
    if (sink != nullptr && sinkStatus.ok())
        writeUpTo(height, nullptr);
    return std::move(sinkStatus).about(input);
}

Status decodeToImageFile(const FilterModule &module, const std::string &input, const std::string &source,
                         const std::string &output, ImageFormat format, const DecodeOptions &options,
                         ProgressBar *rows) {
    ModuleDecode decode;
    if (Status status = prepareImageDecode(module, input, source, options, decode); !status)
        return status;
    OutputFile out;
    if (Status status = out.open(output); !status)
        return std::move(status).about(output);
    const std::unique_ptr<RowSink> writer = makeImageWriter(format, out, {options.resolution, 1});
    Status status = decodeIntoSink(module, input, source, decode, writer.get(), {}, rows);
    if (status)
        status = writer->finish().about(input);
    // Committing comes last and only after every earlier step succeeded; otherwise the function
    // returns without it.
    if (status)
        status = out.commit().about(output);
    if (out.failed())
        return std::move(status).about(output); // the output could not take the bytes
    return status;
}

} // namespace zorb::tool
