// Reads the text header of a netpbm file (PBM, PGM, PPM): numbers
// separated by white space and # comments, after the two-byte magic.
#ifndef ZORB_TOOLS_NETPBM_SCANNER_H
#define ZORB_TOOLS_NETPBM_SCANNER_H

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace zorb::tool {

struct NetpbmScanner {
    const std::vector<uint8_t> &bytes;
    size_t pos = 2; // after the magic

    void skipSpace() {
        while (pos < bytes.size()) {
            if (bytes[pos] == '#') {
                while (pos < bytes.size() && bytes[pos] != '\n' && bytes[pos] != '\r')
                    ++pos;
            } else if (std::isspace(bytes[pos])) {
                ++pos;
            } else {
                break;
            }
        }
    }

    // A decimal number no larger than limit.
    bool number(uint64_t &value, uint64_t limit) {
        skipSpace();
        if (pos >= bytes.size() || !std::isdigit(bytes[pos]))
            return false;
        value = 0;
        while (pos < bytes.size() && std::isdigit(bytes[pos])) {
            value = value * 10 + (bytes[pos++] - '0');
            if (value > limit)
                return false;
        }
        return true;
    }
};

} // namespace zorb::tool

#endif
