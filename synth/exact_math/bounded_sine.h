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
