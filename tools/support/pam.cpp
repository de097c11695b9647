#include "pam.h"

#include <cctype>
#include <string_view>

namespace zorb::tool {

namespace {

struct PamHeader {
    uint64_t width = 0, height = 0, depth = 0, maxval = 0;
    std::string tupleType;
    size_t rasterStart = 0;

    unsigned sampleBytes() const { return maxval > 255 ? 2 : 1; }
    // The raster's length, or 0 when it would not fit in memory.
    uint64_t rasterBytes() const {
        const uint64_t samples = width * height; // each at most 2^32: no overflow
        if (depth != 0 && samples > UINT64_MAX / depth / sampleBytes())
            return 0;
        return samples * depth * sampleBytes();
    }
};

// Parses "P7\n" and the header lines up to ENDHDR. Returns "" or the reason.
std::string parseHeader(const uint8_t *bytes, size_t size, PamHeader &header) {
    if (size < 3 || bytes[0] != 'P' || bytes[1] != '7' || (bytes[2] != '\n' && bytes[2] != '\r'))
        return "not a PAM file";
    size_t pos = 3;
    bool ended = false;
    while (pos < size && !ended) {
        size_t end = pos;
        while (end < size && bytes[end] != '\n')
            ++end;
        if (end == size)
            break; // a header line without its end: truncated
        std::string_view line(reinterpret_cast<const char *>(bytes + pos), end - pos);
        pos = end + 1;
        while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back())))
            line.remove_suffix(1);
        while (!line.empty() && std::isspace(static_cast<unsigned char>(line.front())))
            line.remove_prefix(1);
        if (line.empty() || line.front() == '#')
            continue;
        const size_t gap = line.find_first_of(" \t");
        const std::string_view key = line.substr(0, gap);
        std::string_view value = gap == std::string_view::npos ? std::string_view{} : line.substr(gap + 1);
        while (!value.empty() && std::isspace(static_cast<unsigned char>(value.front())))
            value.remove_prefix(1);
        if (key == "ENDHDR") {
            ended = true;
        } else if (key == "TUPLTYPE") {
            if (!header.tupleType.empty())
                header.tupleType += ' ';
            header.tupleType += value;
        } else if (key == "WIDTH" || key == "HEIGHT" || key == "DEPTH" || key == "MAXVAL") {
            uint64_t number = 0;
            if (value.empty() || value.size() > 10)
                return "bad PAM header: " + std::string(key);
            for (char c : value) {
                if (!std::isdigit(static_cast<unsigned char>(c)))
                    return "bad PAM header: " + std::string(key);
                number = number * 10 + static_cast<uint64_t>(c - '0');
            }
            (key == "WIDTH" ? header.width : key == "HEIGHT" ? header.height : key == "DEPTH" ? header.depth
                                                                                              : header.maxval) = number;
        } else {
            return "bad PAM header: unknown line '" + std::string(line.substr(0, 20)) + "'";
        }
    }
    if (!ended)
        return "PAM header is truncated";
    if (header.width == 0 || header.height == 0 || header.depth == 0 || header.maxval == 0 || header.maxval > 65535 ||
        header.width > UINT32_MAX || header.height > UINT32_MAX)
        return "bad PAM header: WIDTH, HEIGHT, DEPTH and MAXVAL must be given, above 0";
    header.rasterStart = pos;
    return {};
}

} // namespace

bool isPam(const std::vector<uint8_t> &bytes) {
    return bytes.size() >= 3 && bytes[0] == 'P' && bytes[1] == '7' && (bytes[2] == '\n' || bytes[2] == '\r');
}

size_t pamImageLength(const uint8_t *bytes, size_t size) {
    PamHeader header;
    if (!parseHeader(bytes, size, header).empty())
        return 0;
    const uint64_t raster = header.rasterBytes();
    if (raster == 0 || raster > size - header.rasterStart)
        return 0;
    return header.rasterStart + static_cast<size_t>(raster);
}

bool readPam(const std::vector<uint8_t> &bytes, PamPicture &picture, std::string &error) {
    PamHeader header;
    if (std::string problem = parseHeader(bytes.data(), bytes.size(), header); !problem.empty()) {
        error = problem;
        return false;
    }
    std::string type = header.tupleType;
    const bool alpha = type.size() > 6 && type.compare(type.size() - 6, 6, "_ALPHA") == 0;
    if (alpha)
        type.resize(type.size() - 6);
    const uint64_t colours = type == "RGB" ? 3 : 1;
    if ((type != "BLACKANDWHITE" && type != "GRAYSCALE" && type != "RGB") || header.depth != colours + (alpha ? 1 : 0)) {
        error = "PAM tuple type '" + header.tupleType + "' with depth " + std::to_string(header.depth) +
                " is not one zorb reads (BLACKANDWHITE, GRAYSCALE or RGB, each with or without _ALPHA)";
        return false;
    }
    if (type == "BLACKANDWHITE" && header.maxval != 1) {
        error = "PAM BLACKANDWHITE needs MAXVAL 1, not " + std::to_string(header.maxval);
        return false;
    }
    if (std::string tooLarge = checkImageSize(header.width, header.height); !tooLarge.empty()) {
        error = tooLarge;
        return false;
    }
    const uint64_t raster = header.rasterBytes();
    if (raster > bytes.size() - header.rasterStart) {
        error = "PAM data is truncated";
        return false;
    }
    const uint32_t width = static_cast<uint32_t>(header.width), height = static_cast<uint32_t>(header.height);
    const uint8_t *data = bytes.data() + header.rasterStart;
    const unsigned sampleBytes = header.sampleBytes();
    const auto sample = [&](size_t index) -> uint32_t {
        return sampleBytes == 1 ? data[index] : (uint32_t{data[2 * index]} << 8) | data[2 * index + 1];
    };
    const size_t depth = static_cast<size_t>(header.depth);
    if (type == "BLACKANDWHITE" && !alpha) {
        // 0 is black, 1 white, as in every PAM (unlike PBM).
        picture.bilevel = true;
        picture.image = BilevelImage::blank(width, height);
        for (uint32_t y = 0; y < height; ++y) {
            uint8_t *row = picture.image.row(y);
            for (uint32_t x = 0; x < width; ++x) {
                const uint32_t value = sample(static_cast<size_t>(y) * width + x);
                if (value > 1) {
                    error = "PAM sample above MAXVAL";
                    return false;
                }
                if (value == 0)
                    row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
            }
        }
        return true;
    }
    picture.bilevel = false;
    GreyImage &grey = picture.grey;
    grey = GreyImage{};
    grey.width = width;
    grey.height = height;
    grey.luma.resize(static_cast<size_t>(width) * height);
    const uint32_t maxval = static_cast<uint32_t>(header.maxval);
    const auto level = [&](uint32_t value) { return static_cast<uint8_t>((value * 255u + maxval / 2) / maxval); };
    for (size_t i = 0; i < grey.luma.size(); ++i) {
        uint32_t values[4];
        for (size_t c = 0; c < depth; ++c) {
            values[c] = sample(i * depth + c);
            if (values[c] > maxval) {
                error = "PAM sample above MAXVAL";
                return false;
            }
        }
        const uint32_t opacity = alpha ? values[depth - 1] : maxval;
        bool blackOrWhite = opacity == maxval;
        for (size_t c = 0; c < colours; ++c)
            blackOrWhite = blackOrWhite && (values[c] == 0 || values[c] == maxval) && values[c] == values[0];
        if (!blackOrWhite)
            grey.onlyBlackAndWhite = false;
        const uint8_t red = level(values[0]);
        const uint8_t green = colours == 3 ? level(values[1]) : red, blue = colours == 3 ? level(values[2]) : red;
        grey.luma[i] = lumaOf(red, green, blue, level(opacity));
    }
    return true;
}

} // namespace zorb::tool
