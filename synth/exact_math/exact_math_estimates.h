// The fast path of the exactly rounded pow, sin and tan: double-double estimates with
// a stated bound on their error, and the rounding test that tells whether an estimate
// settles the correctly rounded double. Exposed for the accuracy tests and the
// benchmark; the synthesizer calls the functions in exact_math.h.
#pragma once

#include <cstdint>

#include "double_double.h"

namespace velvane::exact_math_estimates {

using double_double::DoubleDouble;

// (value.hi + value.lo) * 2^exponent, within relativeError * |value.hi| * 2^exponent of
// the exact result.
struct Estimate {
    DoubleDouble value;
    double relativeError;
    int32_t exponent;
};

// Relative error bounds of the estimates: each covers the evaluation's rounding and
// truncation errors as added up in the code's comments, and the errors measured at
// 400 bits stay below a quarter of it (exact_math_test).
inline constexpr double kExp2Error = 0x1p-78;  // 2^t, exact t
inline constexpr double kLog2Error = 0x1p-88;  // log2(x)
inline constexpr double kTrigError = 0x1p-81;  // sin and tan, before the reduction's share

// 2^t for |t| < 1100, where t itself is off by at most tError.
Estimate Exp2Estimate(DoubleDouble t, double tError);

// log2(x) for finite x > 0, x != 1, within kLog2Error of it (relative).
DoubleDouble Log2Estimate(double x);

// sin x and tan x for 2^-26 <= x < 2^20.
Estimate SinEstimate(double x);
Estimate TanEstimate(double x);

// The double nearest the estimate's exact result, when every number within the error
// bound rounds to the same double (ties to even, gradual underflow, overflow to
// infinity); false when it cannot tell.
bool RoundEstimate(const Estimate& estimate, double* out);

}  // namespace velvane::exact_math_estimates
