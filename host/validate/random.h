// The battery's random numbers: a small generator whose sequence is fixed by its seed
// on every platform and standard library, so that a seed printed by one run replays
// the same calls on any other machine.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace host::validate {

class Random {
public:
    explicit Random(uint64_t seed) : state_(seed) {}

    // splitmix64: fast, and every seed gives a full-quality sequence.
    uint64_t Next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }

    // A whole number in [low, high], both ends included.
    int64_t Between(int64_t low, int64_t high) {
        const uint64_t span = static_cast<uint64_t>(high - low) + 1;
        if (span == 0) return static_cast<int64_t>(Next());  // the full 64-bit range
        return low + static_cast<int64_t>(Next() % span);
    }
    int32_t Between32(int32_t low, int32_t high) {
        return static_cast<int32_t>(Between(low, high));
    }
    int32_t AnyInt32() { return static_cast<int32_t>(static_cast<uint32_t>(Next())); }

    // True with probability numerator / denominator.
    bool Chance(uint32_t numerator, uint32_t denominator) {
        return Next() % denominator < numerator;
    }

    template <typename T>
    const T& Pick(std::span<const T> items) {
        return items[static_cast<size_t>(Next() % items.size())];
    }

    // A value in [-1, 1).
    float Signal() { return static_cast<float>(static_cast<double>(Next() >> 11) * 0x1p-52 - 1.0); }

private:
    uint64_t state_;
};

// A seed of its own for each named stream of one run, so that running one check alone
// replays exactly what it did inside the whole battery.
inline uint64_t DeriveSeed(uint64_t seed, std::string_view name) {
    uint64_t hash = 0xCBF29CE484222325ull;  // FNV-1a
    for (char c : name) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001B3ull;
    }
    return Random(seed ^ hash).Next();
}

}  // namespace host::validate
