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
        pending_ = (pending_ << count) | (value & (count == 32 ? 0xFFFFFFFFu : ((1u << count) - 1)));
        pendingBits_ += count;
        while (pendingBits_ >= 8) {
            pendingBits_ -= 8;
            bytes_.push_back(static_cast<uint8_t>(pending_ >> pendingBits_));
        }
    }

    // Pads the last byte with 0-bits.
    void finish() {
        if (pendingBits_ > 0) {
            bytes_.push_back(static_cast<uint8_t>(pending_ << (8 - pendingBits_)));
            pendingBits_ = 0;
        }
    }

    uint64_t bitCount() const { return static_cast<uint64_t>(bytes_.size()) * 8 + static_cast<uint64_t>(pendingBits_); }

private:
    std::vector<uint8_t> &bytes_;
    uint64_t pending_ = 0; // the low pendingBits_ bits are not yet in bytes_
    int32_t pendingBits_ = 0;
};

} // namespace zorb

#endif
