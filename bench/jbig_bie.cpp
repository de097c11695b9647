/*
 * Codes a page into a byte vector and decodes such bytes into the caller's buffer, both in memory
 * through JBIG-KIT. The encoder hands its output to a callback that appends to the vector; the
 * decoder keeps its own image, which is copied out only once its size has been checked.
 */
#include "jbig_bie.h"

// jbig.h declares C functions without a C++ guard.
extern "C" {
#include <jbig.h>
}

#include <cstring>

namespace zorb::bench {

namespace {

void appendBytes(unsigned char *start, size_t len, void *file) {
    auto *out = static_cast<std::vector<uint8_t> *>(file);
    out->insert(out->end(), start, start + len);
}

} // namespace

bool encodeJbig(const tool::BilevelImage &page, std::vector<uint8_t> &out, std::string &error) {
    out.clear();
    if (page.width == 0 || page.height == 0) {
        error = "JBIG-KIT cannot code an empty page";
        return false;
    }
    // The encoder reads the planes in place but takes a non-const pointer.
    std::vector<uint8_t> copy = page.bits;
    unsigned char *planes[1] = {copy.data()};
    jbg_enc_state state;
    jbg_enc_init(&state, page.width, page.height, 1, planes, appendBytes, &out);
    // Calls appendBytes for each piece of output, so out must outlive this call.
    jbg_enc_out(&state);
    jbg_enc_free(&state);
    return !out.empty();
}

bool decodeJbig(const std::vector<uint8_t> &bie, uint8_t *pixels, size_t pixelBytes) {
    jbg_dec_state state;
    jbg_dec_init(&state);
    size_t used = 0;
    const int result =
        jbg_dec_in(&state, const_cast<unsigned char *>(bie.data()), bie.size(), &used);
    // The size must match before the copy, which would otherwise overrun pixels or read past the
    // decoded image.
    bool ok = result == JBG_EOK && jbg_dec_getsize(&state) == pixelBytes;
    if (ok)
        std::memcpy(pixels, jbg_dec_getimage(&state, 0), pixelBytes);
    jbg_dec_free(&state);
    return ok;
}

} // namespace zorb::bench
