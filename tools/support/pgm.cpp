/*
 * Reads plain and raw greymaps and pixmaps into a bilevel image, a row at a time. The two forms
 * differ only in how a sample is fetched; scaling, tone and luma are then the same for both, and
 * BilevelBuilder takes or refuses each pixel. The caller's image is assigned only after the last
 * row.
 */
#include "pgm.h"

#include <string>
#include <vector>

#include "grey_image.h"
#include "netpbm_scanner.h"

namespace zorb::tool {

Status readGreyNetpbm(ImageInput &input, std::optional<int> threshold, uint64_t maxPixels, BilevelImage &image) {
    uint8_t magic[2] = {0, 0};
    if (input.read(magic, 2) != 2 || magic[0] != 'P' ||
        std::string("2356").find(static_cast<char>(magic[1])) == std::string::npos)
        return Failure{"not a PGM or PPM file"};
    const bool raw = magic[1] == '5' || magic[1] == '6';
    const unsigned channels = (magic[1] == '3' || magic[1] == '6') ? 3 : 1;
    NetpbmScanner scan{input};
    uint64_t width = 0, height = 0, maxval = 0;
    // The tests run in file order. The bound on maxval keeps samples to two bytes, and refusing 0
    // protects the divisions below.
    if (!scan.number(width, UINT32_MAX) || !scan.number(height, UINT32_MAX) || !scan.number(maxval, 65535) ||
        maxval == 0 || (raw && !scan.endOfHeader())) {
        return Failure{"bad PGM/PPM header"};
    }
    if (Status status = checkImageLimits(width, height, maxPixels); !status)
        return status;
    const unsigned sampleBytes = maxval > 255 ? 2 : 1;
    // A 4x2 pixmap with maxval 255 has 24 samples: at least 24 bytes raw, or 47 plain.
    const uint64_t samples = width * height * channels;
    // A raw raster holds every sample; a plain one at least a digit each and
    // white space between them.
    const uint64_t needed = raw ? samples * sampleBytes : samples > 0 ? 2 * samples - 1 : 0;
    if (const auto left = input.remaining(); left && *left < needed)
        return Failure{"PGM/PPM data is truncated"};
    BilevelBuilder rows(static_cast<uint32_t>(width), static_cast<uint32_t>(height), threshold);
    if (input.remaining())
        rows.reserveAll();
    std::vector<uint8_t> rawRow(raw ? width * channels * sampleBytes : 0);
    for (uint32_t y = 0; y < height; ++y) {
        uint8_t *row = rows.nextRow();
        if (raw && input.read(rawRow.data(), rawRow.size()) != rawRow.size())
            return Failure{input.failed() ? input.readError() : "PGM/PPM data is truncated"};
        const uint8_t *in = rawRow.data();
        // Fetches the next sample, false if it is bad. Raw samples advance in, with the high byte
        // first when there are two; plain ones come from the scanner with maxval as their limit.
        auto next = [&](uint32_t &sample) {
            if (raw) {
                sample = *in++;
                if (sampleBytes == 2)
                    sample = (sample << 8) | *in++;
                return sample <= maxval;
            }
            uint64_t value = 0;
            if (!scan.number(value, maxval))
                return false;
            sample = static_cast<uint32_t>(value);
            return true;
        };
        for (uint32_t x = 0; x < width; ++x) {
            uint32_t sample[3] = {0, 0, 0};
            uint8_t level[3] = {0, 0, 0};
            for (unsigned c = 0; c < channels; ++c) {
                if (!next(sample[c]))
                    return Failure{"PGM/PPM data is truncated or malformed"};
                // Rounds to nearest: 1 of maxval 3 gives (255 + 1) / 3 = 85. The result stays
                // within 255 only because next refuses samples above maxval.
                level[c] = static_cast<uint8_t>((sample[c] * 255u + static_cast<uint32_t>(maxval / 2)) / maxval);
            }
            // Tone comes from the exact samples, since a near-black sample with a large maxval can
            // also scale to level 0.
            bool allZero = true, allMax = true;
            for (unsigned c = 0; c < channels; ++c) {
                allZero = allZero && sample[c] == 0;
                allMax = allMax && sample[c] == maxval;
            }
            const Tone tone = allZero ? Tone::black : allMax ? Tone::white : Tone::other;
            const uint8_t luma = channels == 1 ? level[0] : lumaOf(level[0], level[1], level[2]);
            if (!rows.put(row, x, tone, luma))
                return Failure{NOT_BILEVEL};
        }
    }
    image = rows.finish();
    return {};
}

} // namespace zorb::tool
