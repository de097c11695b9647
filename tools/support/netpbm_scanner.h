// Reads the text of a netpbm file (PBM, PGM, PPM): numbers separated by
// white space and # comments, after the two-byte magic.
#ifndef ZORB_TOOLS_NETPBM_SCANNER_H
#define ZORB_TOOLS_NETPBM_SCANNER_H

#include <cctype>
#include <cstddef>
#include <cstdint>

#include "image_input.h"

namespace zorb::tool {

struct NetpbmScanner {
    ImageInput &input;

    static bool isSpace(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
    static bool isDigit(int c) { return c >= '0' && c <= '9'; }

    void skipSpace() {
        for (int c = input.peek(); c >= 0; c = input.peek()) {
            if (c == '#') {
                while (c >= 0 && c != '\n' && c != '\r')
                    c = (input.get(), input.peek());
            } else if (isSpace(c)) {
                input.get();
            } else {
                break;
            }
        }
    }

    // A decimal number no larger than limit.
    bool number(uint64_t &value, uint64_t limit) {
        skipSpace();
        if (!isDigit(input.peek()))
            return false;
        value = 0;
        while (isDigit(input.peek())) {
            value = value * 10 + static_cast<uint64_t>(input.get() - '0');
            if (value > limit)
                return false;
        }
        return true;
    }

    // The single white-space byte that ends the header of a raw file.
    bool endOfHeader() { return isSpace(input.get()); }
};

} // namespace zorb::tool

#endif
