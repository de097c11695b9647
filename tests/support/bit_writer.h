// Collects bits most significant first into bytes, the order in which the
// bit reader delivers them; the last byte is padded with 0-bits.
#ifndef ZORB_TESTS_BIT_WRITER_H
#define ZORB_TESTS_BIT_WRITER_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zorb::testing {

class BitWriter {
public:
    void bit(int32_t value) { bits_.push_back(value != 0); }

    // The low count bits of value, the most significant first.
    void bits(uint32_t value, int32_t count) {
        for (int32_t i = count - 1; i >= 0; --i)
            bit(static_cast<int32_t>((value >> i) & 1));
    }

    // A code written as text, e.g. "0110".
    void code(const std::string &text) {
        for (char c : text)
            bit(c == '1');
    }

    std::size_t size() const { return bits_.size(); }

    std::vector<uint8_t> bytes() const {
        std::vector<uint8_t> out((bits_.size() + 7) / 8, 0);
        for (std::size_t i = 0; i < bits_.size(); ++i)
            if (bits_[i])
                out[i / 8] = static_cast<uint8_t>(out[i / 8] | (0x80 >> (i % 8)));
        return out;
    }

private:
    std::vector<bool> bits_;
};

} // namespace zorb::testing

#endif
