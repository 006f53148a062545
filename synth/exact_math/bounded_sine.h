// A quick sine for the angles the synthesizer's LFO and vibrato reach (|x| <= 8), within
// a proven bound of the correctly rounded sine, and the rule that uses it: where the
// sine only feeds a monotone map whose result is coarse (a cutoff index, a float), the
// map of both ends of the bound settles the result in almost every case, and only a
// result the bound leaves in doubt costs the correctly rounded sine.
#pragma once

#include <bit>
#include <cstdint>
#include <type_traits>

#include "exact_math.h"

namespace velvane {

// |BoundedSin(x) - ExactSin(x)| <= kBoundedSinError for |x| <= kBoundedSinRange; the
// derivation is in bounded_sine.cpp, and the tests measure below a quarter of it.
inline constexpr double kBoundedSinRange = 8.0;
inline constexpr double kBoundedSinError = 0x1p-44;  // about 5.7e-14

double BoundedSin(double x);

// The quick sine's reduction by the double nearest pi/2 and its two series (see
// bounded_sine.cpp); the voices' lanes take the same steps in eight lanes at once.
namespace bounded_sine {

inline constexpr double kHalfPi = std::bit_cast<double>(0x3FF921FB54442D18ull);     // nearest pi/2
inline constexpr double kTwoOverPi = std::bit_cast<double>(0x3FE45F306DC9C883ull);  // nearest 2/pi

// 1/(2i+1)! and 1/(2i)! with alternating signs, each the double nearest it.
inline constexpr double kSin[] = {
    1.0,
    -1.0 / 6.0,
    1.0 / 120.0,
    -1.0 / 5040.0,
    1.0 / 362880.0,
    -1.0 / 39916800.0,
    1.0 / 6227020800.0,
    -1.0 / 1307674368000.0,
    1.0 / 355687428096000.0,
};
inline constexpr double kCos[] = {
    1.0,
    -1.0 / 2.0,
    1.0 / 24.0,
    -1.0 / 720.0,
    1.0 / 40320.0,
    -1.0 / 3628800.0,
    1.0 / 479001600.0,
    -1.0 / 87178291200.0,
    1.0 / 20922789888000.0,
    -1.0 / 6402373705728000.0,
};

}  // namespace bounded_sine

// The bits of a number of 4 or 8 bytes, so that +0 and -0, or two NaNs, count as unequal
// or equal by their patterns alone.
template <class T>
auto BitsOf(T value) {
    static_assert(sizeof(T) == 4 || sizeof(T) == 8);
    using Bits = std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>;
    return std::bit_cast<Bits>(value);
}

// map(ExactSin(x)), for a map that is monotone (either way) in its argument and whose
// results are compared by their bits.
template <class Map>
auto MapOfExactSin(double x, Map map) -> std::invoke_result_t<Map, double> {
    using Result = std::invoke_result_t<Map, double>;
    if (x >= -kBoundedSinRange && x <= kBoundedSinRange) {
        const double s = BoundedSin(x);
        const Result low = map(s - kBoundedSinError);
        const Result high = map(s + kBoundedSinError);
        // Every value between the ends maps between their results: equal ends settle it.
        if (BitsOf(low) == BitsOf(high)) return low;
    }
    return map(ExactSin(x));
}

}  // namespace velvane
