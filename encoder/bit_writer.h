// Bits of the stream after the header, most significant bit of each byte
// first: the order in which the decoder's bit reader takes them.
#ifndef ZORB_ENCODER_BIT_WRITER_H
#define ZORB_ENCODER_BIT_WRITER_H

#include <cstdint>
#include <vector>

namespace zorb {

class BitWriter {
public:
    explicit BitWriter(std::vector<uint8_t> &bytes) : bytes_(bytes) {}

    void writeBit(uint32_t bit) { writeBits(bit & 1, 1); }

    // The low count bits of value, most significant first (count <= 32).
    void writeBits(uint32_t value, int32_t count) {
        if (count <= 0)
            return;
        const uint64_t masked = static_cast<uint64_t>(value) & ((uint64_t{1} << count) - 1);
        pending_ = (pending_ << count) | masked;
        pendingBits_ += count;
        if (pendingBits_ >= 32) {
            // Whole bytes out; fewer than 8 bits stay behind.
            while (pendingBits_ >= 8) {
                pendingBits_ -= 8;
                bytes_.push_back(static_cast<uint8_t>(pending_ >> pendingBits_));
            }
        }
    }

    // Pads the last byte with 0-bits.
    void finish() {
        while (pendingBits_ >= 8) {
            pendingBits_ -= 8;
            bytes_.push_back(static_cast<uint8_t>(pending_ >> pendingBits_));
        }
        if (pendingBits_ > 0) {
            bytes_.push_back(static_cast<uint8_t>(pending_ << (8 - pendingBits_)));
            pendingBits_ = 0;
        }
    }

    uint64_t bitCount() const { return static_cast<uint64_t>(bytes_.size()) * 8 + static_cast<uint64_t>(pendingBits_); }

private:
    std::vector<uint8_t> &bytes_;
    uint64_t pending_ = 0; // the low pendingBits_ bits (at most 63) are not yet in bytes_
    int32_t pendingBits_ = 0;
};

} // namespace zorb

#endif
