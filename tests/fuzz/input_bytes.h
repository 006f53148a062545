// A fuzz target's input read front to back: bytes, little-endian words and the numbers
// made of them. Past the end every byte reads as 0, so any input is a whole one.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fuzz {

class InputBytes {
public:
    InputBytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool Empty() const { return position_ >= size_; }
    uint8_t Byte() { return position_ < size_ ? data_[position_++] : 0; }
    uint32_t Word() {
        uint32_t w = 0;
        for (int i = 0; i < 4; ++i) w |= static_cast<uint32_t>(Byte()) << (8 * i);
        return w;
    }
    int32_t AnyInt32() { return static_cast<int32_t>(Word()); }
    // A number in [0, 1].
    double Fraction() { return Word() / 4294967295.0; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t position_ = 0;
};

}  // namespace fuzz
