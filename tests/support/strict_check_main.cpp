// zorb_strict_check: decodes ZORB files strictly (strict_decode.h) and says
// which of them leave a step to the decoder, fail to decode, or, with
// --expect, decode to other pixels than a bilevel PBM.
//
//   zorb_strict_check FILE.zorb...
//   zorb_strict_check --expect IMAGE.pbm FILE.zorb
//
// Prints one line per bad file; exit 0 when every file passes, 1 otherwise,
// 2 on a usage error.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "strict_decode.h"

namespace {

// An empty file counts as read and leaves bytes empty; false comes from a failed open or a stream
// gone bad.
bool readFile(const std::string &path, std::vector<uint8_t> &bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// A raw PBM (P4) with a plain header: width, height and rows of 1 = black.
bool readPbm(const std::vector<uint8_t> &bytes, uint32_t &width, uint32_t &height, size_t &offset) {
    std::string header;
    size_t i = 0;
    std::vector<std::string> tokens;
    // A token is stored only when the whitespace after it is met, so the height must be followed
    // by at least one such byte. With "P4\n10 2\n" the tokens are P4, 10 and 2, and the loop stops
    // at i = 8.
    while (i < bytes.size() && tokens.size() < 3) {
        const char c = static_cast<char>(bytes[i]);
        if (c == '#') {
            while (i < bytes.size() && bytes[i] != '\n')
                ++i;
        } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            if (!header.empty())
                tokens.push_back(header);
            header.clear();
        } else {
            header += c;
        }
        // Runs after the third token too, so i has passed the single whitespace byte that ends the
        // height and stands on the first pixel byte. Pixel data that happens to look like
        // whitespace or '#' is therefore never parsed.
        ++i;
    }
    if (tokens.size() != 3 || tokens[0] != "P4")
        return false;
    width = static_cast<uint32_t>(std::stoul(tokens[1]));
    height = static_cast<uint32_t>(std::stoul(tokens[2]));
    offset = i;
    // Rows are padded to whole bytes: width 10 and height 2 need 2 * 2 = 4 bytes. Surplus bytes
    // after the last row are accepted.
    return bytes.size() - offset >= static_cast<size_t>((width + 7) / 8) * height;
}

// Returns an empty string when all pixels agree, otherwise the first difference in row order. The
// decode must already have passed strictProblems, which ensures one stored row per line of height;
// the loop below indexes rows without checking.
std::string compare(const zorb::testing::StrictDecode &decode, const std::vector<uint8_t> &pbm) {
    uint32_t width = 0, height = 0;
    size_t offset = 0;
    if (!readPbm(pbm, width, height, offset))
        return "the expected image is not a raw PBM";
    if (width != decode.width || height != decode.height)
        return "the file is " + std::to_string(decode.width) + " x " + std::to_string(decode.height) +
               ", the image " + std::to_string(width) + " x " + std::to_string(height);
    // The image's own row stride, not the decoder's: at width 33 a PBM row takes 5 bytes while a
    // decoded row takes 8, so the two are addressed separately.
    const size_t rowBytes = (width + 7) / 8;
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t *want = pbm.data() + offset + y * rowBytes;
        for (uint32_t x = 0; x < width; ++x) {
            // The leftmost pixel is the top bit of a byte: x = 10 reads byte 1, shifted right by
            // 5. PBM always has 1 as black, so only the decoded bit may need inverting.
            const bool bit = (decode.rows[y][x / 8] >> (7 - x % 8)) & 1;
            const bool black = decode.oneIsBlack ? bit : !bit;
            if (black != (((want[x / 8] >> (7 - x % 8)) & 1) != 0))
                return "pixel " + std::to_string(x) + " of row " + std::to_string(y) + " differs";
        }
    }
    return "";
}

} // namespace

int main(int argc, char **argv) {
    std::vector<std::string> files;
    std::string expect;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An --expect with nothing after it fails this test and falls into the next branch, where
        // it counts as an unknown option.
        if (arg == "--expect" && i + 1 < argc)
            expect = argv[++i];
        else if (!arg.empty() && arg[0] == '-')
            files.clear(), i = argc; // usage error below
        else
            files.push_back(arg);
    }
    if (files.empty() || (!expect.empty() && files.size() != 1)) {
        std::fprintf(stderr, "usage: zorb_strict_check FILE.zorb... | --expect IMAGE.pbm FILE.zorb\n");
        return 2;
    }
    std::vector<uint8_t> expected;
    if (!expect.empty() && !readFile(expect, expected)) {
        std::fprintf(stderr, "%s: cannot be read\n", expect.c_str());
        return 2;
    }
    int bad = 0;
    for (const std::string &path : files) {
        std::vector<uint8_t> bytes;
        std::string problem;
        if (!readFile(path, bytes)) {
            problem = "cannot be read";
        } else {
            const zorb::testing::StrictDecode decode = zorb::testing::strictDecode(bytes);
            problem = zorb::testing::strictProblems(decode);
            // Pixels are compared only after a clean strict decode, since compare relies on the
            // size and row count checked there.
            if (problem.empty() && !expect.empty())
                problem = compare(decode, expected);
        }
        if (!problem.empty()) {
            std::printf("%s: %s\n", path.c_str(), problem.c_str());
            ++bad;
        }
    }
    return bad == 0 ? 0 : 1;
}
