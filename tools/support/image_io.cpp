/*
 * Maps format names and file extensions to formats, and reads an image by looking at its first
 * bytes rather than at its name. Files and byte vectors are both wrapped in an ImageInput and pass
 * through readImage(), which lets readAny() choose the reader and then flattens any failure
 * message to one line. PDF has a name and an extension here but is not among the kinds readAny()
 * recognises.
 */
#include "image_io.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "grey_image.h"
#include "pam.h"
#include "pbm.h"
#include "pgm.h"
#include "png_io.h"
#include "tiff_io.h"

namespace zorb::tool {

std::optional<ImageFormat> formatNamed(const std::string &name) {
    std::string lower = name;
    // tolower() is undefined for negative values, so the character is taken as unsigned.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    if (lower == "png")
        return ImageFormat::png;
    if (lower == "pbm")
        return ImageFormat::pbm;
    if (lower == "tiff" || lower == "tif")
        return ImageFormat::tiff;
    if (lower == "pdf")
        return ImageFormat::pdf;
    return std::nullopt;
}

std::optional<ImageFormat> formatOfPath(const std::string &path) {
    const std::string extension = std::filesystem::path(path).extension().string();
    // The extension includes its dot, so "scan." gives just "." and has no format.
    if (extension.size() < 2)
        return std::nullopt;
    return formatNamed(extension.substr(1));
}

const char *extensionOf(ImageFormat format) {
    switch (format) {
    case ImageFormat::png: return ".png";
    case ImageFormat::pbm: return ".pbm";
    case ImageFormat::tiff: return ".tif";
    case ImageFormat::pdf: return ".pdf";
    }
    return "";
}

namespace {

// A library's message may run over several lines; ours is one.
std::string oneLine(const std::string &text) {
    std::string line;
    for (char c : text) {
        if (c == '\n' || c == '\r') {
            // A break after a full stop becomes a space, any other "; ". The test for a trailing
            // space keeps "\r\n" from adding two separators: "bad strip.\r\nstopped\n" ends as
            // "bad strip. stopped".
            if (!line.empty() && line.back() != ' ')
                line += line.back() == '.' ? " " : "; ";
        } else {
            line += c;
        }
    }
    while (!line.empty() && (line.back() == ' ' || line.back() == ';'))
        line.pop_back();
    return line;
}

Status readAny(ImageInput &input, const ReadOptions &options, BilevelImage &image) {
    std::vector<uint8_t> magic(8);
    // Peeking leaves the chosen reader to start at the first byte. Cutting magic to the bytes that
    // exist keeps a short input from being matched against padding.
    magic.resize(input.peekBytes(magic.data(), magic.size()));
    // Checked before the signatures, or a read error would be reported as an unknown kind of
    // image.
    if (input.failed())
        return Failure{input.readError()};
    if (isPng(magic))
        return readPng(input, options.threshold, options.maxPixels, image);
    if (isTiff(magic))
        return readTiff(input, options.threshold, options.maxPixels, image, options.tiffPage);
    // P1 and P4 hold only black and white, so no threshold is passed on.
    if (magic.size() >= 2 && magic[0] == 'P' && (magic[1] == '1' || magic[1] == '4'))
        return readPbm(input, options.maxPixels, image);
    if (magic.size() >= 2 && magic[0] == 'P' && std::string("2356").find(static_cast<char>(magic[1])) != std::string::npos)
        return readGreyNetpbm(input, options.threshold, options.maxPixels, image);
    if (isPam(magic))
        return readPam(input, options.threshold, options.maxPixels, image);
    return Failure{"not an image zorb reads (PNG, PBM, PGM, PPM, PAM or TIFF)"};
}

} // namespace

Status readImage(ImageInput &input, const ReadOptions &options, BilevelImage &image) {
    Status status = readAny(input, options, image);
    if (!status)
        return Failure{oneLine(status.reason())};
    return status;
}

Status parseImage(const std::vector<uint8_t> &bytes, const ReadOptions &options, BilevelImage &image) {
    // The input only borrows the vector's bytes, which outlive it because it ends with this call.
    ImageInput input = ImageInput::ofBytes(bytes.data(), bytes.size());
    return readImage(input, options, image);
}

Status readImageFile(const std::string &path, const ReadOptions &options, BilevelImage &image) {
    ImageInput input;
    if (Status status = ImageInput::open(path, input); !status)
        return status;
    return readImage(input, options, image);
}

} // namespace zorb::tool
