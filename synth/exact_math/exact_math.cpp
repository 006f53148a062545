// Each function first rounds a double-double estimate, when its error bound shows the
// rounding is settled (nearly always); otherwise, for pow, it checks whether the result
// is exactly a double or a midpoint between two, and else evaluates again with 256-bit
// numbers, whose much smaller error settles the rounding for every argument known to
// be hard.
#include "exact_math.h"

#include <bit>
#include <cstdint>
#include <limits>

#include "double_bits.h"
#include "double_double.h"
#include "exact_math_estimates.h"
#include "wide_float.h"

namespace velvane {
namespace {

using double_bits::kRoundingShift;
using double_bits::Magnitude;
using double_double::DoubleDouble;
using double_double::FastTwoSum;
using double_double::TwoProduct;
using exact_math_estimates::RoundEstimate;
using wide_float::WideFloat;

constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// For finite y.
bool IsInteger(double y) {
    const double a = Magnitude(y);
    return a >= 0x1p52 || (a + 0x1p52) - 0x1p52 == a;
}

// For finite integer y.
bool IsOdd(double y) {
    const double a = Magnitude(y);
    if (a >= 0x1p53) return false;
    const double half = a * 0.5;
    return (half + 0x1p52) - 0x1p52 != half;
}

// a = mantissa * 2^exponent with an odd mantissa, for finite a > 0.
void OddDecomposition(double a, uint64_t* mantissa, int32_t* exponent) {
    const double_bits::IntegerParts parts = double_bits::ToIntegerParts(a);
    const int zeros = std::countr_zero(parts.significand);
    *mantissa = parts.significand >> zeros;
    *exponent = parts.exponent + zeros;
}

uint64_t IntegerSquareRoot(uint64_t v) {  // the floor of sqrt(v)
    if (v < 2) return v;
    uint64_t x = uint64_t{1} << ((64 - std::countl_zero(v)) / 2 + 1);  // above sqrt(v)
    for (;;) {
        const uint64_t next = (x + v / x) / 2;
        if (next >= x) return x;
        x = next;
    }
}

// a^y when it is exactly a double or exactly the midpoint of two, for a > 0 finite and
// not a power of two. With y = n/2^k (n odd or k = 0) and a = m 2^e (m odd >= 3), a^y
// is a dyadic rational only if n > 0, m = t^(2^k) for an integer t and e y is an integer;
// it is then t^n 2^(e y), and t^n below 2^64 is needed for it to fit 54 bits. So only
// 0 < y <= 64 with at most five fraction bits can give such a result.
bool ExactPower(double a, double y, double* out) {
    if (!(y > 0.0 && y <= 64.0)) return false;
    const double scaled = y * 32.0;
    if ((scaled + 0x1p52) - 0x1p52 != scaled) return false;
    int32_t n = static_cast<int32_t>(scaled);
    int32_t k = 5;
    while (k > 0 && n % 2 == 0) {
        n /= 2;
        --k;
    }
    uint64_t m;
    int32_t e;
    OddDecomposition(a, &m, &e);
    uint64_t t = m;
    for (int32_t i = 0; i < k; ++i) {
        const uint64_t root = IntegerSquareRoot(t);
        if (root * root != t) return false;
        t = root;
    }
    const int32_t en = e * n;
    if (en % (int32_t{1} << k) != 0) return false;
    uint64_t power = 1;
    for (int32_t i = 0; i < n; ++i) {
        if (power > std::numeric_limits<uint64_t>::max() / t) return false;
        power *= t;
    }
    return wide_float::RoundToDouble(wide_float::FromInteger(power, en / (int32_t{1} << k)), 256,
                                     true, out);
}

// 2^t for t = t.hi + t.lo exactly.
double PowerOfTwoToThe(DoubleDouble t) {
    if (t.hi >= 1025.0) return kInfinity;
    if (t.hi < -1076.0) return 0.0;
    double r;
    if (RoundEstimate(exact_math_estimates::Exp2Estimate(t, 0.0), &r)) return r;
    const double whole = (t.hi + kRoundingShift) - kRoundingShift;
    if (t.lo == 0.0 && whole == t.hi) {  // an integer power of two: exact
        const WideFloat exact = wide_float::FromInteger(1, static_cast<int32_t>(whole));
        wide_float::RoundToDouble(exact, 256, true, &r);
        return r;
    }
    return wide_float::PowerOfTwoToTheWide(t.hi, t.lo);
}

// a^y for finite a > 0, a != 1, finite y != 0.
double PositivePow(double a, double y) {
    if (y == 1.0) return a;
    if (y == 2.0) return a * a;  // one correctly rounded operation
    if (y == -1.0) return 1.0 / a;
    uint64_t m;
    int32_t e;
    OddDecomposition(a, &m, &e);
    if (m == 1) {  // a = 2^e: 2^(e y), with e y exact as a double-double
        if (Magnitude(y) > 4096.0) return (e > 0) == (y > 0.0) ? kInfinity : 0.0;
        return PowerOfTwoToThe(TwoProduct(static_cast<double>(e), y));
    }
    const DoubleDouble log2a = exact_math_estimates::Log2Estimate(a);
    const double rough = y * log2a.hi;
    if (rough > 1100.0) return kInfinity;
    if (rough < -1100.0) return 0.0;
    const DoubleDouble p = TwoProduct(y, log2a.hi);
    const DoubleDouble t = FastTwoSum(p.hi, p.lo + y * log2a.lo);
    // t inherits log2's relative error, and gains a little in the product.
    const double tError = Magnitude(t.hi) * (exact_math_estimates::kLog2Error + 0x1p-100);
    double r;
    if (RoundEstimate(exact_math_estimates::Exp2Estimate(t, tError), &r)) return r;
    if (ExactPower(a, y, &r)) return r;
    return wide_float::PowWide(a, y);
}

}  // namespace

double ExactPow(double x, double y) {
    if (y == 0.0) return 1.0;
    if (x == 1.0) return 1.0;
    if (x != x || y != y) return x + y;
    const double ax = Magnitude(x);
    const double ay = Magnitude(y);
    const bool yOdd = ay < kInfinity && IsInteger(y) && IsOdd(y);
    if (ay == kInfinity) {
        if (ax == 1.0) return 1.0;  // x = -1
        return (ax > 1.0) == (y > 0.0) ? kInfinity : 0.0;
    }
    if (ax == 0.0) {
        if (y < 0.0) return yOdd ? 1.0 / x : kInfinity;
        return yOdd ? x : 0.0;
    }
    if (ax == kInfinity) {
        const double r = y < 0.0 ? 0.0 : kInfinity;
        return (x < 0.0 && yOdd) ? -r : r;
    }
    if (x < 0.0) {
        if (!IsInteger(y)) return kNaN;
        const double r = PositivePow(ax, y);
        return yOdd ? -r : r;
    }
    return PositivePow(ax, y);
}

double ExactSin(double x) {
    const double a = Magnitude(x);
    if (!(a < kInfinity)) return x - x;  // NaN for NaN and for the infinities
    // Below 2^-26, x^3/6 is less than half the gap from x to the double below it: sin x
    // rounds to x.
    if (a < 0x1p-26) return x;
    double r;
    if (!(a < 0x1p20 && RoundEstimate(exact_math_estimates::SinEstimate(a), &r))) {
        r = wide_float::SinWide(a);
    }
    return x < 0.0 ? -r : r;
}

double ExactTan(double x) {
    const double a = Magnitude(x);
    if (!(a < kInfinity)) return x - x;
    // Below 2^-27, x^3/3 is less than half the gap from x to the double above it.
    if (a < 0x1p-27) return x;
    double r;
    if (!(a < 0x1p20 && RoundEstimate(exact_math_estimates::TanEstimate(a), &r))) {
        r = wide_float::TanWide(a);
    }
    return x < 0.0 ? -r : r;
}

}  // namespace velvane
