#include "wide_float.h"

#include <bit>

#include "double_bits.h"
#include "exact_math_tables.h"

namespace velvane::wide_float {
namespace {

using double_bits::kRoundingShift;
using double_bits::ScaleDouble;

// Conversions between words and doubles go through 32-bit signed integers only: on
// 32-bit x86 every wider or unsigned conversion would run on the x87 unit.
double FromWord(uint32_t w) {
    return static_cast<double>(static_cast<int32_t>(w >> 16)) * 65536.0 +
           static_cast<double>(static_cast<int32_t>(w & 0xFFFFu));
}

// An integer below 2^53, exactly.
double FromInteger53(uint64_t n) {
    return static_cast<double>(static_cast<int32_t>(n >> 26)) * 67108864.0 +
           static_cast<double>(static_cast<int32_t>(n & 0x3FFFFFFu));
}

// sum of w[i] 2^(-32 (i + 1)) * 2^exponent for n words, most significant first,
// normalized and truncated to kWords words.
WideFloat FromWords(const uint32_t* w, int n, int32_t exponent, bool negative) {
    int first = 0;
    while (first < n && w[first] == 0) ++first;
    if (first == n) return Zero();
    const int shift = std::countl_zero(w[first]);
    WideFloat r{};
    r.negative = negative;
    r.exponent = exponent - 32 * first - shift;
    for (int i = 0; i < kWords; ++i) {
        const int index = first + i;
        const uint32_t high = index < n ? w[index] : 0;
        const uint32_t low = index + 1 < n ? w[index + 1] : 0;
        r.words[i] = shift == 0 ? high : (high << shift) | (low >> (32 - shift));
    }
    return r;
}

WideFloat FromTable(const uint32_t* words, int32_t exponent) {
    return FromWords(words, kWords, exponent, false);
}

WideFloat One() { return FromDouble(1.0); }

// Compares |a| with |b|: negative, zero or positive.
int CompareMagnitude(const WideFloat& a, const WideFloat& b) {
    if (a.IsZero() || b.IsZero()) return (a.IsZero() ? 0 : 1) - (b.IsZero() ? 0 : 1);
    if (a.exponent != b.exponent) return a.exponent < b.exponent ? -1 : 1;
    for (int i = 0; i < kWords; ++i) {
        if (a.words[i] != b.words[i]) return a.words[i] < b.words[i] ? -1 : 1;
    }
    return 0;
}

// Whether the bits of the mantissa between positions first and last (1 = the leading
// bit, inclusive) hold any one bit that differs from value. Positions outside 1..256 read
// as zero.
bool AnyBitOtherThan(const WideFloat& a, int first, int last, uint32_t value) {
    for (int position = first; position <= last; ++position) {
        uint32_t bit = 0;
        if (position >= 1 && position <= 32 * kWords) {
            const int index = position - 1;
            bit = (a.words[index / 32] >> (31 - index % 32)) & 1u;
        }
        if (bit != value) return true;
    }
    return false;
}

}  // namespace

WideFloat Zero() { return WideFloat{}; }

WideFloat FromInteger(uint64_t n, int32_t exponent) {
    const uint32_t w[2] = {static_cast<uint32_t>(n >> 32), static_cast<uint32_t>(n)};
    return FromWords(w, 2, exponent + 64, false);
}

WideFloat FromDouble(double x) {
    const double_bits::IntegerParts parts = double_bits::ToIntegerParts(x);
    WideFloat r = FromInteger(parts.significand, parts.exponent);
    r.negative = (std::bit_cast<uint64_t>(x) & double_bits::kSignMask) != 0 && !r.IsZero();
    return r;
}

WideFloat Negate(WideFloat a) {
    if (!a.IsZero()) a.negative = !a.negative;
    return a;
}

WideFloat ScaleByPowerOfTwo(WideFloat a, int32_t n) {
    if (!a.IsZero()) a.exponent += n;
    return a;
}

WideFloat Add(const WideFloat& a, const WideFloat& b) {
    if (a.IsZero()) return b;
    if (b.IsZero()) return a;
    const bool aLarger = CompareMagnitude(a, b) >= 0;
    const WideFloat& large = aLarger ? a : b;
    const WideFloat& small = aLarger ? b : a;
    // Word 0 takes a carry, the last word guards the bits shifted out of the smaller one.
    constexpr int kWork = kWords + 2;
    const int32_t distance = large.exponent - small.exponent;
    if (distance >= 32 * (kWords + 1)) return large;
    const int wordShift = distance / 32;
    const int bitShift = distance % 32;
    uint32_t x[kWork] = {};
    uint32_t y[kWork] = {};
    for (int i = 0; i < kWords; ++i) x[i + 1] = large.words[i];
    auto smallWord = [&](int j) { return j >= 0 && j < kWords ? small.words[j] : 0u; };
    for (int i = 1; i < kWork; ++i) {
        const int j = i - 1 - wordShift;
        const uint32_t high = smallWord(j) >> bitShift;
        const uint32_t low = bitShift == 0 ? 0u : smallWord(j - 1) << (32 - bitShift);
        y[i] = high | low;
    }
    uint32_t z[kWork];
    if (large.negative == small.negative) {
        uint64_t carry = 0;
        for (int i = kWork - 1; i >= 0; --i) {
            const uint64_t t = uint64_t{x[i]} + y[i] + carry;
            z[i] = static_cast<uint32_t>(t);
            carry = t >> 32;
        }
    } else {
        uint64_t borrow = 0;  // |large| >= |small| keeps the difference non-negative
        for (int i = kWork - 1; i >= 0; --i) {
            const uint64_t t = uint64_t{x[i]} - y[i] - borrow;
            z[i] = static_cast<uint32_t>(t);
            borrow = (t >> 32) & 1u;
        }
    }
    return FromWords(z, kWork, large.exponent + 32, large.negative);
}

WideFloat Mul(const WideFloat& a, const WideFloat& b) {
    if (a.IsZero() || b.IsZero()) return Zero();
    uint32_t product[2 * kWords] = {};
    for (int i = kWords - 1; i >= 0; --i) {
        uint64_t carry = 0;
        for (int j = kWords - 1; j >= 0; --j) {
            const uint64_t t = uint64_t{a.words[i]} * b.words[j] + product[i + j + 1] + carry;
            product[i + j + 1] = static_cast<uint32_t>(t);
            carry = t >> 32;
        }
        product[i] = static_cast<uint32_t>(carry);
    }
    return FromWords(product, 2 * kWords, a.exponent + b.exponent, a.negative != b.negative);
}

WideFloat MulSmall(const WideFloat& a, uint32_t m) {
    if (a.IsZero() || m == 0) return Zero();
    uint32_t product[kWords + 1];
    uint64_t carry = 0;
    for (int i = kWords - 1; i >= 0; --i) {
        const uint64_t t = uint64_t{a.words[i]} * m + carry;
        product[i + 1] = static_cast<uint32_t>(t);
        carry = t >> 32;
    }
    product[0] = static_cast<uint32_t>(carry);
    return FromWords(product, kWords + 1, a.exponent + 32, a.negative);
}

WideFloat DivSmall(const WideFloat& a, uint32_t d) {
    if (a.IsZero()) return Zero();
    uint32_t quotient[kWords + 1];
    uint64_t remainder = 0;
    for (int i = 0; i <= kWords; ++i) {
        const uint64_t current = (remainder << 32) | (i < kWords ? a.words[i] : 0u);
        quotient[i] = static_cast<uint32_t>(current / d);
        remainder = current % d;
    }
    return FromWords(quotient, kWords + 1, a.exponent, a.negative);
}

double Approximate(const WideFloat& a) {
    if (a.IsZero()) return 0.0;
    const double mantissa = FromWord(a.words[0]) * 0x1p-32 + FromWord(a.words[1]) * 0x1p-64;
    const double magnitude = ScaleDouble(mantissa, a.exponent);
    return a.negative ? -magnitude : magnitude;
}

WideFloat Reciprocal(const WideFloat& a) {
    // Newton's iteration y += y (1 - a y) doubles the correct bits: 51, 102, 204, 256.
    WideFloat unit = a;
    unit.exponent = 0;
    unit.negative = false;
    WideFloat y = FromDouble(1.0 / Approximate(unit));
    const WideFloat one = One();
    for (int i = 0; i < 3; ++i) {
        const WideFloat e = Add(one, Negate(Mul(unit, y)));
        y = Add(y, Mul(y, e));
    }
    y.exponent -= a.exponent;
    y.negative = a.negative;
    return y;
}

WideFloat Exp(const WideFloat& a) {
    // e^a = 2^k e^r with r = a - k ln 2, |r| <= ln2/2, then the Taylor series of e^r.
    const WideFloat ln2 = FromTable(exact_math_tables::kLn2Words, exact_math_tables::kLn2Exponent);
    const double estimate = Approximate(a) * 1.4426950408889634;  // log2(e)
    const double rounded = (estimate + kRoundingShift) - kRoundingShift;
    const int32_t k = static_cast<int32_t>(rounded);
    const uint32_t steps = static_cast<uint32_t>(k < 0 ? -k : k);
    const WideFloat kLn2 = MulSmall(ln2, steps);
    const WideFloat r = Add(a, k < 0 ? kLn2 : Negate(kLn2));
    WideFloat sum = One();
    WideFloat term = sum;
    for (uint32_t n = 1;; ++n) {
        term = DivSmall(Mul(term, r), n);
        // The rest of the series is below this term once it is this small.
        if (term.IsZero() || term.exponent < sum.exponent - 262) break;
        sum = Add(sum, term);
    }
    return ScaleByPowerOfTwo(sum, k);
}

WideFloat Exp2(const WideFloat& a) {
    return Exp(Mul(a, FromTable(exact_math_tables::kLn2Words, exact_math_tables::kLn2Exponent)));
}

WideFloat Log(double x) {
    // x = m 2^e with m in [sqrt(1/2), sqrt(2)); ln m = 2 atanh(w), w = (m - 1)/(m + 1),
    // whose series has terms of one sign: no cancellation, even for x near 1.
    const double_bits::BinadeParts parts = double_bits::ToBinadeParts(x);
    double m = parts.significand;
    int32_t e = parts.exponent;
    if (m > 1.4142135623730951) {
        m *= 0.5;
        e += 1;
    }
    const WideFloat mw = FromDouble(m);
    const WideFloat one = One();
    const WideFloat w = Mul(Add(mw, Negate(one)), Reciprocal(Add(mw, one)));
    WideFloat sum = w;
    if (!w.IsZero()) {
        const WideFloat w2 = Mul(w, w);
        WideFloat power = w;
        for (uint32_t n = 1;; ++n) {
            power = Mul(power, w2);
            const WideFloat term = DivSmall(power, 2 * n + 1);
            if (term.exponent < sum.exponent - 262) break;
            sum = Add(sum, term);
        }
    }
    sum = ScaleByPowerOfTwo(sum, 1);
    if (e != 0) {
        const WideFloat ln2 =
            FromTable(exact_math_tables::kLn2Words, exact_math_tables::kLn2Exponent);
        const WideFloat eLn2 = MulSmall(ln2, static_cast<uint32_t>(e < 0 ? -e : e));
        sum = Add(sum, e < 0 ? Negate(eLn2) : eLn2);
    }
    return sum;
}

QuarterTurns ReduceQuarterTurns(double x) {
    // |x| = m 2^e with m an integer below 2^53. x 2/pi, in quarter turns, is the sum of
    // m w 2^(e - 32 (i + 1)) over the words w of 2/pi; the words before w0 give whole
    // turns (multiples of 4) and are left out, the 14 words from w0 on give the quadrant
    // and more than 400 bits of the fraction.
    const double_bits::IntegerParts parts = double_bits::ToIntegerParts(x);
    const uint64_t m = parts.significand;
    const int32_t e = parts.exponent;
    constexpr int kWindow = 14;
    constexpr int kProductWords = kWindow + 2;
    constexpr int kProductBits = 32 * kProductWords;
    const int32_t w0 = e >= 34 ? (e - 2) / 32 : 0;
    // The product m * window, least significant word first.
    uint32_t product[kProductWords] = {};
    const uint32_t mWords[2] = {static_cast<uint32_t>(m), static_cast<uint32_t>(m >> 32)};
    for (int i = 0; i < 2; ++i) {
        uint64_t carry = 0;
        for (int j = 0; j < kWindow; ++j) {
            const uint32_t window = exact_math_tables::kTwoOverPiBits[w0 + kWindow - 1 - j];
            const uint64_t t = uint64_t{mWords[i]} * window + product[i + j] + carry;
            product[i + j] = static_cast<uint32_t>(t);
            carry = t >> 32;
        }
        product[i + kWindow] = static_cast<uint32_t>(carry);
    }
    // Quarter turns = product * 2^-s.
    const int32_t s = 32 * (w0 + kWindow) - e;
    auto bit = [&](int32_t position) -> uint32_t {
        if (position < 0 || position >= kProductBits) return 0;
        return (product[position / 32] >> (position % 32)) & 1u;
    };
    int32_t quadrant = static_cast<int32_t>(bit(s) + 2 * bit(s + 1));
    const bool towardNext = s >= 1 && bit(s - 1) != 0;  // fraction >= 1/2
    // The fraction: the bits below s, or 1 minus them when the next quadrant is nearer.
    if (s < kProductBits) {
        const int word = s / 32;
        product[word] &= (uint32_t{1} << (s % 32)) - 1;
        for (int i = word + 1; i < kProductWords; ++i) product[i] = 0;
    }
    if (towardNext) {
        quadrant += 1;
        uint64_t borrow = 0;
        for (int i = 0; i < kProductWords; ++i) {
            const uint64_t t = 0 - uint64_t{product[i]} - borrow;
            product[i] = static_cast<uint32_t>(t);
            borrow = (t >> 32) & 1u;
        }
        if (s < kProductBits) {
            const int word = s / 32;
            product[word] &= (uint32_t{1} << (s % 32)) - 1;
            for (int i = word + 1; i < kProductWords; ++i) product[i] = 0;
        }
    }
    uint32_t mostFirst[kProductWords];
    for (int i = 0; i < kProductWords; ++i) mostFirst[i] = product[kProductWords - 1 - i];
    const WideFloat fraction = FromWords(mostFirst, kProductWords, kProductBits - s, towardNext);
    QuarterTurns result;
    result.r = Mul(fraction,
                   FromTable(exact_math_tables::kHalfPiWords, exact_math_tables::kHalfPiExponent));
    result.quadrant = quadrant & 3;
    // The words left out after the window weigh less than 2^(54 - s) quarter turns.
    const int32_t windowBits = fraction.IsZero() ? 0 : s - 56 + fraction.exponent;
    result.bits = windowBits < kFunctionBits ? windowBits : kFunctionBits;
    return result;
}

WideFloat SinOfReduced(const WideFloat& r) {
    if (r.IsZero()) return r;
    const WideFloat r2 = Mul(r, r);
    WideFloat sum = r;
    WideFloat term = r;
    for (uint32_t n = 1;; ++n) {
        term = DivSmall(Mul(term, r2), (2 * n) * (2 * n + 1));
        if (term.IsZero() || term.exponent < sum.exponent - 262) break;
        sum = Add(sum, n % 2 == 1 ? Negate(term) : term);
    }
    return sum;
}

WideFloat CosOfReduced(const WideFloat& r) {
    const WideFloat r2 = Mul(r, r);
    WideFloat sum = One();
    WideFloat term = sum;
    if (r.IsZero()) return sum;
    for (uint32_t n = 1;; ++n) {
        term = DivSmall(Mul(term, r2), (2 * n - 1) * (2 * n));
        if (term.IsZero() || term.exponent < sum.exponent - 262) break;
        sum = Add(sum, n % 2 == 1 ? Negate(term) : term);
    }
    return sum;
}

bool RoundToDouble(const WideFloat& a, int32_t bits, bool exact, double* out) {
    if (a.IsZero()) {
        *out = 0.0;
        return true;
    }
    const int32_t e = a.exponent;  // the leading bit weighs 2^(e - 1)
    double magnitude;
    if (e > 1024) {
        magnitude = std::bit_cast<double>(uint64_t{0x7FF} << 52);
    } else {
        // p bits of the mantissa are kept: 53, or fewer for a subnormal result, whose
        // last kept bit weighs 2^-1074. Bits at positions <= 0 read as zero.
        const int32_t p = e - 1 >= -1022 ? 53 : e + 1074;
        uint64_t kept = 0;
        for (int32_t position = 1; position <= p; ++position) {
            const int index = position - 1;
            kept = (kept << 1) | ((a.words[index / 32] >> (31 - index % 32)) & 1u);
        }
        const int32_t half = p + 1;
        uint32_t halfBit = 0;
        if (half >= 1) {
            const int index = half - 1;
            halfBit = (a.words[index / 32] >> (31 - index % 32)) & 1u;
        }
        bool up;
        if (exact) {
            const bool rest = AnyBitOtherThan(a, half + 1, 32 * kWords, 0);
            up = halfBit != 0 && (rest || (kept & 1u) != 0);
        } else {
            // The error is below the weight of position bits: a decision needs a bit
            // before it that keeps the value off the midpoint.
            if (!AnyBitOtherThan(a, half + 1, bits - 1, halfBit)) return false;
            up = halfBit != 0;
        }
        kept += up ? 1 : 0;
        magnitude = ScaleDouble(FromInteger53(kept), e - p);
    }
    *out = a.negative ? -magnitude : magnitude;
    return true;
}

namespace {

double Rounded(const WideFloat& value, int32_t bits) {
    double r;
    if (!RoundToDouble(value, bits, false, &r)) {
        // Not seen for any argument: no double is known whose result lies this close to
        // a midpoint. The nearest double of the 256-bit value is the best there is.
        RoundToDouble(value, bits, true, &r);
    }
    return r;
}

double SinOrTanWide(double x, bool tangent) {
    const QuarterTurns q = ReduceQuarterTurns(x);
    const WideFloat sin = SinOfReduced(q.r);
    const WideFloat cos = CosOfReduced(q.r);
    // The reduction's error grows by at most 1.6 in sin, cos, tan or cot; the reciprocal
    // adds a little.
    const int32_t bits = (q.bits < kFunctionBits ? q.bits : kFunctionBits) - 2;
    WideFloat v;
    if (tangent) {
        v = (q.quadrant & 1) ? Negate(Mul(cos, Reciprocal(sin))) : Mul(sin, Reciprocal(cos));
    } else {
        v = (q.quadrant & 1) ? cos : sin;
        if (q.quadrant & 2) v = Negate(v);
    }
    return Rounded(v, bits);
}

}  // namespace

double PowWide(double a, double y) {
    // |y ln a| < 1100 ln 2 keeps the exponent's absolute error below 2^-(kFunctionBits - 2).
    return Rounded(Exp(Mul(FromDouble(y), Log(a))), kFunctionBits - 2);
}

double PowerOfTwoToTheWide(double hi, double lo) {
    return Rounded(Exp2(Add(FromDouble(hi), FromDouble(lo))), kFunctionBits);
}

double SinWide(double x) { return SinOrTanWide(x, false); }

double TanWide(double x) { return SinOrTanWide(x, true); }

}  // namespace velvane::wide_float
