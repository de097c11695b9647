// Writes the seed corpus of the fuzz harnesses with our own encoder: files
// in every pair mode, both level-2 escape widths, both black bits, flagged
// (interpolated) pairs, rows at the 16-bit width limit, and images long
// enough that models reach their rebuild weight. Deterministic: the same
// program writes the same files. Usage: make_seed_corpus <corpus directory>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "encoder/encoder.h"
#include "load_input.h"
#include "symbol_writer.h"

namespace {

namespace fs = std::filesystem;

struct Image {
    uint32_t width, height;
    std::vector<uint8_t> rows; // 1 = black
    size_t rowBytes() const { return (width + 7) / 8; }
    void set(uint32_t x, uint32_t y) { rows[y * rowBytes() + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8)); }
};

Image blank(uint32_t width, uint32_t height) { return Image{width, height, std::vector<uint8_t>((width + 7) / 8 * height)}; }

// Strokes of glyph-like blocks on a white page: vertical modes, passes and
// short horizontal runs.
Image textLike(uint32_t width, uint32_t height, uint32_t seed) {
    std::mt19937 random(seed);
    Image image = blank(width, height);
    for (uint32_t y = 0; y < height; ++y) {
        if (y % 12 >= 8)
            continue; // line spacing
        for (uint32_t x = 0; x < width; ++x)
            if ((x / 6 + y / 12 + random() % 3) % 4 == 0 && x % 6 < 4)
                image.set(x, y);
    }
    return image;
}

// Each row is the one above shifted by one pixel: VR1 all the way.
Image diagonalStripes(uint32_t width, uint32_t height, uint32_t period) {
    Image image = blank(width, height);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            if ((x + y) % period < period / 2)
                image.set(x, y);
    return image;
}

Image noise(uint32_t width, uint32_t height, uint32_t seed) {
    std::mt19937 random(seed);
    Image image = blank(width, height);
    for (uint8_t &byte : image.rows)
        byte = static_cast<uint8_t>(random());
    if (width % 8 != 0)
        for (uint32_t y = 0; y < height; ++y)
            image.rows[y * image.rowBytes() + image.rowBytes() - 1] &= static_cast<uint8_t>(0xFF00 >> (width % 8));
    return image;
}

// Few long runs: level-1 and level-2 run pieces.
Image longRuns(uint32_t width, uint32_t height, uint32_t seed) {
    std::mt19937 random(seed);
    Image image = blank(width, height);
    for (uint32_t y = 0; y < height; ++y) {
        uint32_t x = 0;
        bool black = y % 2 == 0;
        while (x < width) {
            const uint32_t run = 1 + random() % (width / 2 + 1);
            for (uint32_t i = 0; i < run && x < width; ++i, ++x)
                if (black)
                    image.set(x, y);
            black = !black;
        }
    }
    return image;
}

// Rows that vary slowly downwards, so interpolation reproduces many of them.
Image smoothBlobs(uint32_t width, uint32_t height) {
    Image image = blank(width, height);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const int dx = static_cast<int>(x % 40) - 20, dy = static_cast<int>(y % 40) - 20;
            if (dx * dx + dy * dy < 150)
                image.set(x, y);
        }
    return image;
}

std::vector<uint8_t> encode(const Image &image, const zorb::EncodeOptions &options) {
    std::vector<uint8_t> file;
    std::string error;
    const zorb::EncoderImage input{image.width, image.height, image.rows.data(), image.rowBytes()};
    if (!zorb::encodeZorb(input, options, file, error)) {
        std::fprintf(stderr, "make_seed_corpus: %s\n", error.c_str());
        std::exit(1);
    }
    return file;
}

void write(const fs::path &path, const std::vector<uint8_t> &bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        std::fprintf(stderr, "make_seed_corpus: cannot write %s\n", path.string().c_str());
        std::exit(1);
    }
}

zorb::EncodeOptions options(uint16_t pairMode, int blackBit = -1, int escapeBits = 0,
                            zorb::Interpolation interpolation = zorb::Interpolation::off) {
    zorb::EncodeOptions o;
    o.pairMode = pairMode;
    o.blackBit = blackBit;
    o.level2EscapeBits = escapeBits;
    o.interpolation = interpolation;
    return o;
}

// A fuzz_load input: the control bytes for the file's own geometry, or for
// an inconsistent one.
std::vector<uint8_t> loadInput(const std::vector<uint8_t> &file, uint32_t width, int16_t height,
                               int bytesPerLine = -1) {
    std::vector<uint8_t> input(zorb::fuzz::LOAD_CONTROL_BYTES + file.size());
    zorb::fuzz::writeLoadControls(input.data(), width, height);
    if (bytesPerLine >= 0)
        input[2] = static_cast<uint8_t>(bytesPerLine);
    std::copy(file.begin(), file.end(), input.begin() + zorb::fuzz::LOAD_CONTROL_BYTES);
    return input;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_seed_corpus <corpus directory>\n");
        return 2;
    }
    const fs::path root(argv[1]);
    for (const char *harness : {"fuzz_info", "fuzz_load", "fuzz_roundtrip"})
        fs::create_directories(root / harness);
    using zorb::Interpolation;

    struct Seed {
        const char *name;
        Image image;
        zorb::EncodeOptions options;
        bool forLoad; // also a fuzz_load seed (small enough to mutate quickly)
    };
    const std::vector<Seed> seeds = {
        {"text_pairmode0", textLike(64, 24, 1), options(0), true},
        {"text_pairmode1", textLike(64, 24, 2), options(1), true},
        {"text_pairmode2", textLike(64, 24, 3), options(2), true},
        {"text_pairmode256", textLike(61, 23, 4), options(0x0100), true},
        {"text_pairmodeffff_black0", textLike(45, 17, 5), options(0xFFFF, 0), true},
        {"text_black1", textLike(40, 16, 6), options(2, 1), true},
        {"noise_pairmode0", noise(37, 9, 7), options(0), true},
        {"noise_pairmode2_odd_height", noise(29, 7, 8), options(2), true},
        {"long_runs_escape3", longRuns(4000, 3, 9), options(2, -1, 3), true},
        {"long_runs_escape6", longRuns(9000, 3, 10), options(0, -1, 6), true},
        {"widest_rows", longRuns(65535, 2, 11), options(2), false},
        {"flagged_lossless", smoothBlobs(80, 40), options(2, -1, 0, Interpolation::lossless), true},
        {"flagged_lossy", smoothBlobs(48, 20), options(2, -1, 0, Interpolation::lossy), true},
        {"height1", textLike(33, 1, 12), options(2), true},
        {"width1", noise(1, 12, 13), options(2), true},
        {"width0", blank(0, 5), options(2), true},
        {"all_black", [] { Image i = blank(50, 6); std::fill(i.rows.begin(), i.rows.end(), 0xFF); return i; }(),
         options(2), true},
        // Over 36864 symbols in one SmallModel: models rebuild.
        {"rebuild_run_models", noise(64, 2600, 14), options(0), true},
        {"rebuild_small_models_stripes", diagonalStripes(256, 1300, 8), options(2), true},
    };
    for (const Seed &seed : seeds) {
        const std::vector<uint8_t> file = encode(seed.image, seed.options);
        write(root / "fuzz_info" / (std::string(seed.name) + ".zorb"), file);
        if (seed.forLoad)
            write(root / "fuzz_load" / seed.name,
                  loadInput(file, seed.image.width, static_cast<int16_t>(seed.image.height)));
    }

    // A PairModel rebuild: the encoder spreads pairs over contexts and V0
    // runs, so this stream is written pair by pair. Row 0 alternates (runs of
    // 1 and 1); rows 1 to 20 follow it with 2048 pairs (V0, V0) each, 40960
    // in context 4.
    {
        zorb::testing::SymbolWriter writer;
        for (int i = 0; i < 1024; ++i) {
            writer.pair(9, 9);
            for (int k = 0; k < 2; ++k) {
                writer.run(1, 1);
                writer.run(0, 1);
            }
        }
        for (int i = 0; i < 20 * 2048; ++i)
            writer.pair(4, 4);
        const std::vector<uint8_t> file = zorb::testing::zorbFile(4096, 21, 0, 0, writer.bytes());
        write(root / "fuzz_info" / "rebuild_pair_model.zorb", file);
        write(root / "fuzz_load" / "rebuild_pair_model", loadInput(file, 4096, 21));
    }

    // fuzz_load with geometries that do not fit the file: no row bytes, a
    // width beyond the row bytes, a height beyond the image, negative height.
    const std::vector<uint8_t> text = encode(textLike(64, 24, 1), options(2));
    write(root / "fuzz_load" / "geometry_bytes_per_line_0", loadInput(text, 64, 24, 0));
    write(root / "fuzz_load" / "geometry_too_wide", loadInput(text, 64, 24, 3));
    write(root / "fuzz_load" / "geometry_taller", loadInput(text, 64, 100));
    write(root / "fuzz_load" / "geometry_negative_height", loadInput(text, 64, -3));
    std::vector<uint8_t> truncated = text;
    truncated.resize(24 + text.size() / 3);
    write(root / "fuzz_load" / "truncated_stream", loadInput(truncated, 64, 24));

    // fuzz_roundtrip: control bytes (roundtrip_input.h), then pixel bytes.
    const std::vector<std::pair<const char *, std::vector<uint8_t>>> roundTrips = {
        {"raw_pairmode0", {0x00, 0x00, 40, 0, 12, 0x81, 0x42, 0x24, 0x18, 0xFF, 0x00}},
        {"raw_pairmode2_lossless", {0x82, 0x00, 48, 0, 16, 0xF0, 0xF0, 0x0F, 0x0F, 0xF0, 0xF0}},
        {"raw_pairmodeffff_black1", {0x15, 0x00, 23, 0, 9, 0xA5, 0x5A, 0x3C}},
        {"runs_escape6", {0x42, 0x01, 0x88, 0x13, 3, 250, 3, 255, 7, 230, 1, 199}},
        {"runs_escape3", {0x22, 0x01, 0xA0, 0x0F, 4, 240, 9, 220, 1, 5}},
        {"lossy", {0x02, 0x02, 64, 0, 20, 0x0F, 0xF0}},
        {"runs_black0", {0x0B, 0x01, 100, 0, 30, 3, 7, 1, 1, 90, 2}},
    };
    for (const auto &[name, bytes] : roundTrips)
        write(root / "fuzz_roundtrip" / name, bytes);
    return 0;
}
