/*
 * Parses the text header key by key, turns the tuple type and depth into a colour count plus an
 * optional alpha channel, then reduces the raster to black and white a row at a time. readPam
 * drives it: readHeader pulls lines through headerLine, the header values are checked, and only
 * then are the builder and the row buffer made. Each pixel becomes a tone and a luma, which
 * BilevelBuilder takes or refuses. The caller's image is assigned after the last row, so a failure
 * leaves it as it was.
 */
#include "pam.h"

#include <string_view>

#include "grey_image.h"
#include "netpbm_scanner.h"

namespace zorb::tool {

namespace {

// Zero stands for a value not given yet; readHeader refuses zeros at the end, which catches a
// missing key too. A repeated numeric key overwrites the earlier one.
struct PamHeader {
    uint64_t width = 0, height = 0, depth = 0, maxval = 0;
    std::string tupleType;
};

// A header line longer than this is not one of a PAM's.
constexpr size_t MAX_HEADER_LINE = 1024;

// The next header line without its end and outer white space; comment lines
// are skipped unkept. False at the end of the input or for a line too long.
bool headerLine(ImageInput &input, std::string &line) {
    for (;;) {
        line.clear();
        int c = input.get();
        if (c < 0)
            return false;
        // A '#' counts as a comment only as the very first byte of a line. After white space it
        // stays in the line and readHeader refuses it as an unknown key.
        if (c == '#') {
            while (c >= 0 && c != '\n')
                c = input.get();
            if (c < 0)
                return false;
            continue;
        }
        while (c >= 0 && c != '\n') {
            // Tested before the byte is added, so 1024 bytes pass and the 1025th fails. This
            // bounds memory when the input has no line ends at all.
            if (line.size() == MAX_HEADER_LINE)
                return false;
            line += static_cast<char>(c);
            c = input.get();
        }
        if (c < 0)
            return false; // a line without its end: truncated
        while (!line.empty() && NetpbmScanner::isSpace(static_cast<unsigned char>(line.back())))
            line.pop_back();
        size_t start = 0;
        while (start < line.size() && NetpbmScanner::isSpace(static_cast<unsigned char>(line[start])))
            ++start;
        line.erase(0, start);
        if (!line.empty())
            return true;
    }
}

// Reads "P7\n" and the header lines up to ENDHDR.
Status readHeader(ImageInput &input, PamHeader &header) {
    uint8_t magic[3] = {0, 0, 0};
    // A '\r' is enough here because in "P7\r\n" the '\n' left over reads as an empty line, which
    // headerLine skips.
    if (input.read(magic, 3) != 3 || magic[0] != 'P' || magic[1] != '7' || (magic[2] != '\n' && magic[2] != '\r'))
        return Failure{"not a PAM file"};
    std::string text;
    for (;;) {
        if (!headerLine(input, text))
            return Failure{input.failed() ? input.readError() : std::string("PAM header is truncated or malformed")};
        const std::string_view line(text);
        // Without a gap, substr(0, npos) makes the whole line the key and the value stays empty.
        // The views point into text, so they hold only until the next headerLine call.
        const size_t gap = line.find_first_of(" \t");
        const std::string_view key = line.substr(0, gap);
        std::string_view value = gap == std::string_view::npos ? std::string_view{} : line.substr(gap + 1);
        while (!value.empty() && NetpbmScanner::isSpace(static_cast<unsigned char>(value.front())))
            value.remove_prefix(1);
        if (key == "ENDHDR")
            break;
        // Several TUPLTYPE lines join with a space between them. The size test after each one
        // keeps an endless run of them from growing the string without bound.
        if (key == "TUPLTYPE") {
            if (!header.tupleType.empty())
                header.tupleType += ' ';
            header.tupleType += value;
            if (header.tupleType.size() > MAX_HEADER_LINE)
                return Failure{"bad PAM header: TUPLTYPE"};
        } else if (key == "WIDTH" || key == "HEIGHT" || key == "DEPTH" || key == "MAXVAL") {
            uint64_t number = 0;
            // Ten digits give at most 9999999999, so the 64-bit sum below cannot overflow; leading
            // zeros count towards the ten.
            if (value.empty() || value.size() > 10)
                return Failure{"bad PAM header: " + std::string(key)};
            for (char c : value) {
                if (!NetpbmScanner::isDigit(static_cast<unsigned char>(c)))
                    return Failure{"bad PAM header: " + std::string(key)};
                number = number * 10 + static_cast<uint64_t>(c - '0');
            }
            (key == "WIDTH" ? header.width : key == "HEIGHT" ? header.height : key == "DEPTH" ? header.depth
                                                                                              : header.maxval) = number;
        } else {
            return Failure{"bad PAM header: unknown line '" + std::string(line.substr(0, 20)) + "'"};
        }
    }
    if (header.width == 0 || header.height == 0 || header.depth == 0 || header.maxval == 0 || header.maxval > 65535)
        return Failure{"bad PAM header: WIDTH, HEIGHT, DEPTH and MAXVAL must be given, above 0 (MAXVAL at most 65535)"};
    return {};
}

} // namespace

bool isPam(const std::vector<uint8_t> &magic) {
    return magic.size() >= 3 && magic[0] == 'P' && magic[1] == '7' && (magic[2] == '\n' || magic[2] == '\r');
}

Status readPam(ImageInput &input, std::optional<int> threshold, uint64_t maxPixels, BilevelImage &image) {
    PamHeader header;
    if (Status status = readHeader(input, header); !status)
        return status;
    std::string type = header.tupleType;
    // The size test needs at least one character before the suffix. RGB_ALPHA becomes RGB with
    // alpha set and must then have depth 4.
    const bool alpha = type.size() > 6 && type.compare(type.size() - 6, 6, "_ALPHA") == 0;
    if (alpha)
        type.resize(type.size() - 6);
    // Any type but RGB gets 1 for now; the next test refuses unknown names. It also ties depth to
    // 1 to 4, which values[4] below relies on.
    const unsigned colours = type == "RGB" ? 3 : 1;
    if ((type != "BLACKANDWHITE" && type != "GRAYSCALE" && type != "RGB") || header.depth != colours + (alpha ? 1 : 0))
        return Failure{"PAM tuple type '" + header.tupleType + "' with depth " + std::to_string(header.depth) +
                       " is not one zorb reads (BLACKANDWHITE, GRAYSCALE or RGB, each with or without _ALPHA)"};
    if (type == "BLACKANDWHITE" && header.maxval != 1)
        return Failure{"PAM BLACKANDWHITE needs MAXVAL 1, not " + std::to_string(header.maxval)};
    if (Status status = checkImageLimits(header.width, header.height, maxPixels); !status)
        return status;
    const unsigned depth = static_cast<unsigned>(header.depth);
    const unsigned sampleBytes = header.maxval > 255 ? 2 : 1;
    // Both sides are at most 65535 and depth at most 4: no overflow.
    const uint64_t rowBytes = header.width * depth * sampleBytes;
    // A 3x2 RGB image with MAXVAL 255 has rows of 9 bytes and needs 18. When the length is
    // unknown, a short raster is found by the row read instead.
    if (const auto left = input.remaining(); left && *left < rowBytes * header.height)
        return Failure{"PAM data is truncated"};
    const uint32_t width = static_cast<uint32_t>(header.width), height = static_cast<uint32_t>(header.height);
    BilevelBuilder rows(width, height, threshold);
    // Reserved in one go only when the input is known to hold the whole raster, so a stream cannot
    // claim a large bitmap by its header alone.
    if (input.remaining())
        rows.reserveAll();
    const uint32_t maxval = static_cast<uint32_t>(header.maxval);
    // Scales to 0..255, rounding to nearest: 7 of MAXVAL 15 gives (1785 + 7) / 15 = 119. The
    // largest sum, 65535 * 255 + 32767, fits 32 bits.
    const auto level = [&](uint32_t value) { return static_cast<uint8_t>((value * 255u + maxval / 2) / maxval); };
    std::vector<uint8_t> raw(static_cast<size_t>(rowBytes));
    for (uint32_t y = 0; y < height; ++y) {
        uint8_t *row = rows.nextRow();
        if (input.read(raw.data(), raw.size()) != raw.size())
            return Failure{input.failed() ? input.readError() : "PAM data is truncated"};
        const uint8_t *in = raw.data();
        for (uint32_t x = 0; x < width; ++x) {
            uint32_t values[4] = {0, 0, 0, 0};
            for (unsigned c = 0; c < depth; ++c) {
                // Two-byte samples have the high byte first: 01 02 is 258.
                values[c] = sampleBytes == 1 ? in[0] : (uint32_t{in[0]} << 8) | in[1];
                in += sampleBytes;
                // level relies on this: 16 of MAXVAL 15 would scale to 272 and wrap to 16 in the
                // cast.
                if (values[c] > maxval)
                    return Failure{"PAM sample above MAXVAL"};
            }
            // Seen over white: transparent or white is white; opaque black is black.
            const uint32_t opacity = alpha ? values[depth - 1] : maxval;
            // The samples themselves are compared, not their levels: 1 of MAXVAL 65535 scales to
            // level 0 but is not exact black.
            bool allZero = true, allMax = true;
            for (unsigned c = 0; c < colours; ++c) {
                allZero = allZero && values[c] == 0;
                allMax = allMax && values[c] == maxval;
            }
            // Opacity 0 is tested first, so a fully transparent black pixel counts as white; a
            // partly transparent black one is neither.
            const Tone tone = opacity == 0 || allMax           ? Tone::white
                              : allZero && opacity == maxval ? Tone::black
                                                             : Tone::other;
            const uint8_t red = level(values[0]);
            // Grey passes its one level three times, since in GRAYSCALE_ALPHA values[1] is the
            // opacity and not a colour.
            const uint8_t luma = colours == 3 ? lumaOf(red, level(values[1]), level(values[2]), level(opacity))
                                              : lumaOf(red, red, red, level(opacity));
            if (!rows.put(row, x, tone, luma))
                return Failure{NOT_BILEVEL};
        }
    }
    image = rows.finish();
    return {};
}

} // namespace zorb::tool
