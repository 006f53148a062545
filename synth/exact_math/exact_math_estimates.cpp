#include "exact_math_estimates.h"

#include <bit>

#include "double_bits.h"
#include "exact_math_tables.h"

namespace velvane::exact_math_estimates {
namespace {

using double_bits::kRoundingShift;
using double_bits::Magnitude;
using double_bits::ScaleDouble;
using double_double::Add;
using double_double::AddDominant;
using double_double::Div;
using double_double::FastTwoSum;
using double_double::Mul;
using double_double::Negate;
using double_double::TwoProduct;
using double_double::TwoSum;

constexpr DoubleDouble kLn2 = {0x1.62e42fefa39efp-1, 0x1.abc9e3b39803fp-56};
constexpr DoubleDouble kLog2OfE = {0x1.71547652b82fep+0, 0x1.777d0ffda0d24p-56};
constexpr DoubleDouble kOneThird = {0x1.5555555555555p-2, 0x1.5555555555555p-56};
constexpr DoubleDouble kOneFifth = {0x1.999999999999ap-3, -0x1.999999999999ap-57};
constexpr DoubleDouble kMinusOneSixth = {-0x1.5555555555555p-3, -0x1.5555555555555p-57};

// pi/2 in four parts for the reduction of |x| < 2^20 to quarter turns: the first three
// have at most 33 significant bits, so that their products with the quadrant count
// (below 2^20) are exact; together they carry about 150 bits.
constexpr double kHalfPi1 = 0x1.921fb544p+0;
constexpr double kHalfPi2 = 0x1.0b4611a6p-34;
constexpr double kHalfPi3 = 0x1.3198a2ep-69;
constexpr double kHalfPi4 = 0x1.b839a252049c1p-104;
constexpr double kTwoOverPi = 0x1.45f306dc9c883p-1;
// pi/256 in three parts, the first two with at most 45 bits (times j <= 64, exact).
constexpr double kPiOver256First = 0x1.921fb54442dp-7;
constexpr double kPiOver256Second = 0x1.8469898cc51p-55;
constexpr double kPiOver256Third = 0x1.c06e0e6894812p-101;
constexpr double k256OverPi = 0x1.45f306dc9c883p+6;

int32_t Binade(double x) { return static_cast<int32_t>(std::bit_cast<uint64_t>(x) >> 52) - 1023; }

// e^z for |z| <= ln2/512 (and a little more), relative error below 2^-80.
DoubleDouble ExpOfSmall(DoubleDouble z) {
    const double zh = z.hi;
    DoubleDouble z2 = TwoProduct(zh, zh);
    z2.lo += 2.0 * zh * z.lo;
    // z^3/6 + ... + z^7/5040, below 2^-31; the next term is below 2^-91.
    const double tail =
        zh * z2.hi *
        (1.0 / 6 + zh * (1.0 / 24 + zh * (1.0 / 120 + zh * (1.0 / 720 + zh * (1.0 / 5040)))));
    const DoubleDouble a = FastTwoSum(1.0, zh);
    const DoubleDouble b = TwoSum(a.hi, 0.5 * z2.hi);
    const double low = (((0.5 * z2.lo + z.lo) + a.lo) + b.lo) + tail;
    return FastTwoSum(b.hi, low);
}

// |x| < 2^20 as quadrant * pi/2 + r, |r| <= pi/4 (about).
struct ReducedAngle {
    DoubleDouble r;
    int32_t quadrant;
    double relativeError;  // of r
};

ReducedAngle Reduce(double x) {
    const double k = (x * kTwoOverPi + kRoundingShift) - kRoundingShift;
    if (k == 0.0) return {{x, 0.0}, 0, 0.0};
    const double a = x - k * kHalfPi1;  // exact: x and k pi/2 lie within a factor of 2
    const DoubleDouble b = TwoSum(a, -(k * kHalfPi2));
    const DoubleDouble c = TwoSum(b.hi, -(k * kHalfPi3));
    const double low = (b.lo + c.lo) - k * kHalfPi4;
    const DoubleDouble r = TwoSum(c.hi, low);
    // Absolute error below 2^-104 |r| + 2^-136: the parts' own error (k 2^-157), the
    // rounding of k kHalfPi4 and of the sum of the low parts.
    const double rh = Magnitude(r.hi);
    const double relativeError = rh >= 0x1p-40 ? 0x1p-100 + 0x1p-92
                                 : rh > 0.0    ? 0x1p-100 + 0x1p-132 / rh
                                               : 1.0;
    return {r, static_cast<int32_t>(k) & 3, relativeError};
}

// r = j pi/256 + s with |s| <= pi/512 (about), for |r| <= pi/4.
struct SplitAngle {
    int32_t j;  // -64..64
    DoubleDouble s;
    DoubleDouble s2;  // s^2
};

SplitAngle Split(DoubleDouble r) {
    const double jd = (r.hi * k256OverPi + kRoundingShift) - kRoundingShift;
    const int32_t j = static_cast<int32_t>(jd);
    DoubleDouble s = r;
    if (j != 0) {
        const double a = r.hi - jd * kPiOver256First;  // exact, as in Reduce
        const DoubleDouble b = TwoSum(a, -(jd * kPiOver256Second));
        s = TwoSum(b.hi, b.lo + (r.lo - jd * kPiOver256Third));
    }
    DoubleDouble s2 = TwoProduct(s.hi, s.hi);
    s2 = FastTwoSum(s2.hi, s2.lo + 2.0 * s.hi * s.lo);
    return {j, s, s2};
}

struct SinCosOfSplit {
    DoubleDouble sinS;
    DoubleDouble cosS;
};

SinCosOfSplit SinCosOf(const SplitAngle& a) {
    const DoubleDouble s = a.s;
    const DoubleDouble s2 = a.s2;
    const double h = s2.hi;  // below 2^-14.6
    // sin s = s + s^3 (-1/6 + s^2 (1/120 - s^2/5040 + s^4/362880)): the double part is
    // below 2^-21 and the series' next term below 2^-98 s.
    const double q = h * (1.0 / 120 + h * (-1.0 / 5040 + h * (1.0 / 362880)));
    const DoubleDouble sinS = AddDominant(s, Mul(Mul(s, s2), AddDominant(kMinusOneSixth, q)));
    // cos s = 1 - s^2/2 + s^4 (1/24 - s^2/720 + s^4/40320): the last part is below 2^-33,
    // the series' next term below 2^-95.
    DoubleDouble cosS = FastTwoSum(1.0, -0.5 * s2.hi);
    cosS.lo -= 0.5 * s2.lo;
    cosS = AddDominant(cosS, h * h * (1.0 / 24 + h * (-1.0 / 720 + h * (1.0 / 40320))));
    return {sinS, cosS};
}

// sin r or cos r from the split, by the angle-sum formulas with the tabulated sin and
// cos of j pi/256.
DoubleDouble SinOfSplit(const SplitAngle& a, const SinCosOfSplit& sc) {
    if (a.j == 0) return sc.sinS;
    const exact_math_tables::SinCos& t = exact_math_tables::kSinCosOf256ths[a.j < 0 ? -a.j : a.j];
    const DoubleDouble sinJ = a.j < 0 ? Negate(t.sin) : t.sin;
    // |sin(j pi/256) cos s| > 0.0122 > |cos(j pi/256) sin s|: the first term dominates.
    return AddDominant(Mul(sinJ, sc.cosS), Mul(t.cos, sc.sinS));
}

DoubleDouble CosOfSplit(const SplitAngle& a, const SinCosOfSplit& sc) {
    if (a.j == 0) return sc.cosS;
    const exact_math_tables::SinCos& t = exact_math_tables::kSinCosOf256ths[a.j < 0 ? -a.j : a.j];
    const DoubleDouble sinJ = a.j < 0 ? Negate(t.sin) : t.sin;
    return AddDominant(Mul(t.cos, sc.cosS), Negate(Mul(sinJ, sc.sinS)));
}

// tan s = s + s^3 (1/3 + s^2 q): the double part below 2^-17.5 of 1/3, the series' next
// term below 2^-96 s.
DoubleDouble TanOfSmall(const SplitAngle& a) {
    const double h = a.s2.hi;
    const double q = h * (2.0 / 15 + h * (17.0 / 315 + h * (62.0 / 2835 + h * (1382.0 / 155925))));
    return AddDominant(a.s, Mul(Mul(a.s, a.s2), AddDominant(kOneThird, q)));
}

// How far the reduction's error moves sin, cos, tan or cot of r, relative to the value:
// at most 1.6 times the relative error of r for |r| <= pi/4.
double ReductionShare(const ReducedAngle& reduced) { return 1.6 * reduced.relativeError; }

}  // namespace

Estimate Exp2Estimate(DoubleDouble t, double tError) {
    // 2^t = 2^(k/256) e^(r ln 2), k the nearest integer to 256 t, |r| <= 1/512.
    const double scaled = t.hi * 256.0;
    const double k = (scaled + kRoundingShift) - kRoundingShift;
    const int32_t n = static_cast<int32_t>(k);
    const DoubleDouble r = TwoSum((scaled - k) * (1.0 / 256), t.lo);  // scaled - k is exact
    const DoubleDouble e = ExpOfSmall(Mul(r, kLn2));
    const DoubleDouble m = Mul(exact_math_tables::kExp2Fractions[n & 255], e);
    // An error d in t moves 2^t by a factor 2^d, within 1 + 0.6932 d for small d.
    return {m, kExp2Error + 0.6932 * tError, n >> 8};
}

DoubleDouble Log2Estimate(double x) {
    // x = m 2^e; ln x = e ln 2 - ln c + ln(1 + u), u = m c - 1 computed exactly, where c
    // is the tabulated reciprocal of m's leading bits and |u| <= 2^-8.
    const double_bits::BinadeParts parts = double_bits::ToBinadeParts(x);
    const double m = parts.significand;
    int32_t e = parts.exponent;
    // The table index: m's leading eight fraction bits, rounded to seven.
    const int32_t i = static_cast<int32_t>(((std::bit_cast<uint64_t>(m) >> 44) & 0xFF) + 1) >> 1;
    const exact_math_tables::LogReciprocal& entry = exact_math_tables::kLogReciprocals[i];
    if (i >= exact_math_tables::kLogHalvingIndex) e += 1;
    const DoubleDouble p = TwoProduct(m, entry.c);
    const DoubleDouble u = TwoSum(p.hi - 1.0, p.lo);  // p.hi - 1 is exact: p.hi is near 1
    // ln(1 + u) = u (1 + u (-1/2 + u (1/3 + u (-1/4 + u (1/5 + u q))))), the terms after
    // u^11/11 below 2^-91 u.
    const double uh = u.hi;
    const double q =
        -1.0 / 6 + uh * (1.0 / 7 + uh * (-1.0 / 8 + uh * (1.0 / 9 + uh * (-1.0 / 10 + uh / 11))));
    DoubleDouble series = AddDominant(kOneFifth, uh * q);
    // Each constant outweighs the term added to it (|u| <= 2^-8).
    series = AddDominant(DoubleDouble{-0.25, 0.0}, Mul(u, series));
    series = AddDominant(kOneThird, Mul(u, series));
    series = AddDominant(DoubleDouble{-0.5, 0.0}, Mul(u, series));
    series = AddDominant(DoubleDouble{1.0, 0.0}, Mul(u, series));
    const DoubleDouble log1p = Mul(u, series);
    const DoubleDouble ln = Add(Add(Mul(kLn2, static_cast<double>(e)), entry.minusLog), log1p);
    return Mul(ln, kLog2OfE);
}

Estimate SinEstimate(double x) {
    const ReducedAngle reduced = Reduce(x);
    const SplitAngle split = Split(reduced.r);
    const SinCosOfSplit sc = SinCosOf(split);
    DoubleDouble v = (reduced.quadrant & 1) ? CosOfSplit(split, sc) : SinOfSplit(split, sc);
    if (reduced.quadrant & 2) v = Negate(v);
    return {v, kTrigError + ReductionShare(reduced), 0};
}

Estimate TanEstimate(double x) {
    // tan(j pi/256 + s) = (T + t) / (1 - T t) with T = tan(j pi/256), t = tan s; and
    // tan(r + pi/2) = -1 / tan r. For j != 0, |T| > 0.0122 > 2 |t|: T dominates the
    // numerator, 1 the denominator.
    const ReducedAngle reduced = Reduce(x);
    const SplitAngle split = Split(reduced.r);
    const DoubleDouble t = TanOfSmall(split);
    DoubleDouble numerator = t;
    DoubleDouble denominator = {1.0, 0.0};
    if (split.j != 0) {
        const DoubleDouble& entry =
            exact_math_tables::kTanOf256ths[split.j < 0 ? -split.j : split.j];
        const DoubleDouble tanJ = split.j < 0 ? Negate(entry) : entry;
        numerator = AddDominant(tanJ, t);
        denominator = AddDominant(denominator, Negate(Mul(tanJ, t)));
    }
    const DoubleDouble v =
        (reduced.quadrant & 1) ? Negate(Div(denominator, numerator)) : Div(numerator, denominator);
    return {v, kTrigError + ReductionShare(reduced), 0};
}

bool RoundEstimate(const Estimate& estimate, double* out) {
    const bool negative = estimate.value.hi < 0.0;
    const double hi = Magnitude(estimate.value.hi);
    const double lo = negative ? -estimate.value.lo : estimate.value.lo;
    if (!(hi > 0.0)) return false;
    // The bound, widened to cover the roundings of the test itself.
    const double err = estimate.relativeError * hi * (1.0 + 0x1p-40) + Magnitude(lo) * 0x1p-50;
    const int32_t binade = Binade(hi);
    double result;
    if (estimate.exponent + binade >= -1021) {
        // Every number in [hi + lo - err, hi + lo + err] rounds to r when both ends do.
        const double low = hi + (lo - err);
        const double high = hi + (lo + err);
        if (low != high) return false;
        result = ScaleDouble(low, estimate.exponent);
    } else {
        // Below 2^-1021 the doubles are the multiples of 2^-1074: round the value, in
        // those units, to an integer.
        const int32_t shift = estimate.exponent + 1074;
        if (shift + binade < -2) {
            result = 0.0;  // below a quarter of the smallest subnormal
        } else {
            const double s = ScaleDouble(hi, shift);  // below 2^53
            const double l = ScaleDouble(lo, shift);
            const double u = ScaleDouble(err, shift);
            const double k = s < 0x1p52 ? (s + 0x1p52) - 0x1p52 : s;
            const double f = (s - k) + l;
            const double bound = u + Magnitude(f) * 0x1p-52;
            double units;
            if (f + bound < 0.5 && f - bound > -0.5) {
                units = k;
            } else if (f - bound > 0.5) {
                units = k + 1.0;
            } else if (f + bound < -0.5) {
                units = k - 1.0;
            } else {
                return false;
            }
            result = ScaleDouble(units, -1074);
        }
    }
    *out = negative ? -result : result;
    return true;
}

}  // namespace velvane::exact_math_estimates
