// The fields of a binary64 double, read and written through its bits: sign, biased
// exponent, fraction. Bit operations only, so that every platform and every x87
// precision setting gives the same results.
#pragma once

#include <bit>
#include <cstdint>

namespace velvane::double_bits {

inline constexpr uint64_t kSignMask = uint64_t{1} << 63;
inline constexpr uint64_t kFractionMask = (uint64_t{1} << 52) - 1;

// Adding and subtracting 1.5 * 2^52 rounds a double below 2^51 in magnitude to the
// nearest integer (ties to even).
inline constexpr double kRoundingShift = 0x1.8p52;

// |x|, the sign bit cleared (also for NaN and -0).
inline double Magnitude(double x) {
    return std::bit_cast<double>(std::bit_cast<uint64_t>(x) & ~kSignMask);
}

// 2^n for -1022 <= n <= 1023.
inline double PowerOfTwo(int32_t n) {
    return std::bit_cast<double>(static_cast<uint64_t>(n + 1023) << 52);
}

// v * 2^n in two exact steps, so that only the final product rounds (to a subnormal, or
// to infinity).
inline double ScaleDouble(double v, int32_t n) {
    const int32_t first = n / 2;
    return v * PowerOfTwo(first) * PowerOfTwo(n - first);
}

// |x| = significand * 2^exponent for finite x, the significand an integer below 2^53:
// the fraction with the leading bit put back for a normal number, the fraction alone at
// the subnormals' fixed exponent -1074 otherwise (zero included).
struct IntegerParts {
    uint64_t significand;
    int32_t exponent;
};

inline IntegerParts ToIntegerParts(double x) {
    const uint64_t bits = std::bit_cast<uint64_t>(x) & ~kSignMask;
    const int32_t biased = static_cast<int32_t>(bits >> 52);
    if (biased == 0) return {bits & kFractionMask, -1074};
    return {(bits & kFractionMask) | (uint64_t{1} << 52), biased - 1075};
}

// Finite x > 0 as significand * 2^exponent with the significand in [1, 2), subnormals
// first scaled into the normal range by an exact 2^54.
struct BinadeParts {
    double significand;
    int32_t exponent;
};

inline BinadeParts ToBinadeParts(double x) {
    uint64_t bits = std::bit_cast<uint64_t>(x);
    int32_t exponent = 0;
    if ((bits >> 52) == 0) {
        bits = std::bit_cast<uint64_t>(x * 0x1p54);
        exponent = -54;
    }
    exponent += static_cast<int32_t>(bits >> 52) - 1023;
    return {std::bit_cast<double>((bits & kFractionMask) | (uint64_t{1023} << 52)), exponent};
}

}  // namespace velvane::double_bits
