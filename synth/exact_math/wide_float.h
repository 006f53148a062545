// A 256-bit binary floating-point number of fixed size, and the few elementary
// functions the exactly rounded pow, sin and tan fall back on when their double-double
// estimate lies too close to a rounding boundary. Plain integer arithmetic on 32-bit
// words (so 32-bit x86 computes the same bits as x86-64), no allocation, no state.
//
// Every operation truncates its result to 256 bits; the functions below state their
// accuracy as a number of correct bits, relative to the result.
#pragma once

#include <cstdint>

namespace velvane::wide_float {

inline constexpr int kWords = 8;

// sign * mantissa * 2^exponent, the mantissa sum of words[i] 2^(-32 (i + 1)), normalized
// to [1/2, 1) (top bit of words[0] set); zero has all words zero.
struct WideFloat {
    uint32_t words[kWords];
    int32_t exponent;
    bool negative;

    bool IsZero() const { return words[0] == 0; }
};

WideFloat Zero();
WideFloat FromDouble(double x);                       // exact
WideFloat FromInteger(uint64_t n, int32_t exponent);  // n * 2^exponent, exact
WideFloat Negate(WideFloat a);
WideFloat ScaleByPowerOfTwo(WideFloat a, int32_t n);

WideFloat Add(const WideFloat& a, const WideFloat& b);
WideFloat Mul(const WideFloat& a, const WideFloat& b);
WideFloat MulSmall(const WideFloat& a, uint32_t m);
WideFloat DivSmall(const WideFloat& a, uint32_t d);  // d > 0
WideFloat Reciprocal(const WideFloat& a);            // a != 0; 250 correct bits

// A rough double near a (within a few ulp), for estimates only.
double Approximate(const WideFloat& a);

// Accuracies, in correct bits relative to the result.
inline constexpr int kFunctionBits = 230;

// e^a and 2^a for |a| < 1500, to kFunctionBits.
WideFloat Exp(const WideFloat& a);
WideFloat Exp2(const WideFloat& a);
// ln x for finite x > 0, to kFunctionBits.
WideFloat Log(double x);

// A finite x as quadrant * pi/2 + r with |r| <= pi/4; bits is how many bits of r are
// correct (kFunctionBits for every double but an impossible near-multiple of pi/2).
struct QuarterTurns {
    WideFloat r;
    int32_t quadrant;  // 0..3
    int32_t bits;
};
QuarterTurns ReduceQuarterTurns(double x);

// sin r and cos r for |r| <= pi/4 (about), to kFunctionBits.
WideFloat SinOfReduced(const WideFloat& r);
WideFloat CosOfReduced(const WideFloat& r);

// The double nearest a (ties to even, with gradual underflow and overflow to infinity),
// when every number within a relative 2^-bits of a rounds to it; false when a lies too
// close to the midpoint of two doubles to tell. With exact set, a is taken as the exact
// value and a midpoint rounds to even.
bool RoundToDouble(const WideFloat& a, int32_t bits, bool exact, double* out);

// The fallback evaluations of the exactly rounded functions, rounded to the nearest
// double: a^y for finite a > 0 and y with a^y neither exactly a double nor a midpoint;
// 2^(hi + lo) for |hi + lo| < 1100; sin x and tan x for finite x > 0.
double PowWide(double a, double y);
double PowerOfTwoToTheWide(double hi, double lo);
double SinWide(double x);
double TanWide(double x);

}  // namespace velvane::wide_float
