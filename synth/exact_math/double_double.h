// Numbers carried as the unevaluated sum of two doubles, hi + lo with |lo| at most half
// an ulp of hi: about 106 bits, built from ordinary double operations only, so that
// they give the same bits with SSE2 on every platform. The fast path of the exactly
// rounded functions evaluates in this form.
//
// The error-free steps (TwoSum, FastTwoSum, TwoProduct) return the exact result as a
// pair; they assume round to nearest and no overflow (|operands| below 2^995).
#pragma once

namespace velvane::double_double {

struct DoubleDouble {
    double hi;
    double lo;
};

// a + b exactly, for |a| >= |b| or a == 0.
inline DoubleDouble FastTwoSum(double a, double b) {
    const double s = a + b;
    return {s, b - (s - a)};
}

// a + b exactly, whatever their sizes.
inline DoubleDouble TwoSum(double a, double b) {
    const double s = a + b;
    const double bPart = s - a;
    const double aPart = s - bPart;
    return {s, (a - aPart) + (b - bPart)};
}

// a as two halves of 26 bits each, whose products with each other are exact.
inline DoubleDouble Split(double a) {
    constexpr double kSplitter = 134217729.0;  // 2^27 + 1
    const double c = kSplitter * a;
    const double hi = c - (c - a);
    return {hi, a - hi};
}

// a * b exactly (no fused multiply-add is assumed).
inline DoubleDouble TwoProduct(double a, double b) {
    const double p = a * b;
    const DoubleDouble as = Split(a);
    const DoubleDouble bs = Split(b);
    const double err = ((as.hi * bs.hi - p) + as.hi * bs.lo + as.lo * bs.hi) + as.lo * bs.lo;
    return {p, err};
}

// Relative error below 2^-104 unless a + b cancels.
inline DoubleDouble Add(DoubleDouble a, DoubleDouble b) {
    DoubleDouble s = TwoSum(a.hi, b.hi);
    const DoubleDouble t = TwoSum(a.lo, b.lo);
    s = FastTwoSum(s.hi, s.lo + t.hi);
    return FastTwoSum(s.hi, s.lo + t.lo);
}

inline DoubleDouble Add(DoubleDouble a, double b) {
    const DoubleDouble s = TwoSum(a.hi, b);
    return FastTwoSum(s.hi, s.lo + a.lo);
}

// a + b where |a.hi| >= |b.hi| and the sum keeps at least half of |a|, as in a series
// whose terms fall off: relative error below 2^-103 for less work than Add.
inline DoubleDouble AddDominant(DoubleDouble a, DoubleDouble b) {
    const DoubleDouble s = FastTwoSum(a.hi, b.hi);
    return FastTwoSum(s.hi, s.lo + (a.lo + b.lo));
}

inline DoubleDouble AddDominant(DoubleDouble a, double b) {
    const DoubleDouble s = FastTwoSum(a.hi, b);
    return FastTwoSum(s.hi, s.lo + a.lo);
}

// Relative error below 2^-102.
inline DoubleDouble Mul(DoubleDouble a, DoubleDouble b) {
    const DoubleDouble p = TwoProduct(a.hi, b.hi);
    return FastTwoSum(p.hi, p.lo + (a.hi * b.lo + a.lo * b.hi));
}

inline DoubleDouble Mul(DoubleDouble a, double b) {
    const DoubleDouble p = TwoProduct(a.hi, b);
    return FastTwoSum(p.hi, p.lo + a.lo * b);
}

// Relative error below 2^-100: q1 = a/b in double, then the remainder a - q1 b (about
// 2^-53 a, computed to 2^-103 a) divided by b in double.
inline DoubleDouble Div(DoubleDouble a, DoubleDouble b) {
    const double q1 = a.hi / b.hi;
    const DoubleDouble r = Add(a, Mul(b, -q1));
    return FastTwoSum(q1, r.hi / b.hi);
}

inline DoubleDouble Negate(DoubleDouble a) { return {-a.hi, -a.lo}; }

}  // namespace velvane::double_double
