#include "pgm.h"

#include <string>

#include "netpbm_scanner.h"

namespace zorb::tool {

bool parseGreyNetpbm(const std::vector<uint8_t> &bytes, GreyImage &grey, std::string &error) {
    if (bytes.size() < 2 || bytes[0] != 'P' || std::string("2356").find(static_cast<char>(bytes[1])) == std::string::npos) {
        error = "not a PGM or PPM file";
        return false;
    }
    const bool raw = bytes[1] == '5' || bytes[1] == '6';
    const unsigned channels = (bytes[1] == '3' || bytes[1] == '6') ? 3 : 1;
    NetpbmScanner scan{bytes};
    uint64_t width = 0, height = 0, maxval = 0;
    if (!scan.number(width, UINT32_MAX) || !scan.number(height, UINT32_MAX) || !scan.number(maxval, 65535) ||
        maxval == 0) {
        error = "bad PGM/PPM header";
        return false;
    }
    if (std::string reason = checkImageSize(width, height); !reason.empty()) {
        error = reason;
        return false;
    }
    const size_t samples = static_cast<size_t>(width) * height * channels;
    const unsigned sampleBytes = maxval > 255 ? 2 : 1;
    if (raw) {
        if (scan.pos >= bytes.size() || !std::isspace(bytes[scan.pos])) {
            error = "bad PGM/PPM header";
            return false;
        }
        ++scan.pos;
        if ((bytes.size() - scan.pos) / sampleBytes < samples) {
            error = "PGM/PPM data is truncated";
            return false;
        }
    }
    grey = GreyImage{};
    grey.width = static_cast<uint32_t>(width);
    grey.height = static_cast<uint32_t>(height);
    grey.luma.resize(static_cast<size_t>(width) * height);
    auto next = [&](uint32_t &sample) {
        if (raw) {
            sample = bytes[scan.pos++];
            if (sampleBytes == 2)
                sample = (sample << 8) | bytes[scan.pos++];
            return sample <= maxval;
        }
        uint64_t value = 0;
        if (!scan.number(value, maxval))
            return false;
        sample = static_cast<uint32_t>(value);
        return true;
    };
    for (size_t i = 0; i < grey.luma.size(); ++i) {
        uint8_t level[3];
        for (unsigned c = 0; c < channels; ++c) {
            uint32_t sample = 0;
            if (!next(sample)) {
                error = "PGM/PPM data is truncated or malformed";
                return false;
            }
            if (sample != 0 && sample != maxval)
                grey.onlyBlackAndWhite = false;
            level[c] = static_cast<uint8_t>((sample * 255u + maxval / 2) / maxval);
        }
        if (channels == 1) {
            grey.luma[i] = level[0];
        } else {
            grey.luma[i] = lumaOf(level[0], level[1], level[2]);
            if (level[0] != level[1] || level[1] != level[2])
                grey.onlyBlackAndWhite = false;
        }
    }
    return true;
}

} // namespace zorb::tool
