// The correctly rounded pow, sin and tan: special values by the usual conventions, then
// against MPFR (correct rounding at 53 bits, with gradual underflow) over the
// synthesizer's argument ranges, densely and at random, over the whole double range,
// on exact and midpoint powers, on the fallback evaluation by itself, and on the error
// bounds the fast path's rounding test relies on. The tables are checked entry by entry.

#include "synth/exact_math/exact_math.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "synth/exact_math/exact_math_estimates.h"
#include "synth/exact_math/exact_math_tables.h"
#include "synth/exact_math/wide_float.h"

#if EXACT_MATH_HAVE_MPFR
#include <mpfr.h>
#endif

namespace velvane {
namespace {

// Compares each result bit by bit with an expected value, taken from a fixed table or computed by
// MPFR at run time. In the MPFR tests a seeded Sequence or a loop makes the arguments, Exact
// computes the result to be checked, Reference computes the expected one, and an Agreement object
// compares the two and reports its totals when it goes out of scope. The estimate and table tests
// work with MPFR directly at 400 bits or more. MPFR's exponent range is shared state: Reference
// narrows it to the double format on each call, and the estimate test widens it again for its own
// use.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kMinSubnormal = 0x1p-1074;
const double kOneTwelfth = std::bit_cast<double>(0x3FB5555555555555ull);
const double kOneOver240 = std::bit_cast<double>(0x3F71111111111111ull);

// Selects the same function in Exact and in Reference. The special-value test prints it as a
// number on failure: 0 is pow, 1 is sin, 2 is tan.
enum class Function { kPow, kSin, kTan };

// Same bits, or both NaN.
bool Identical(double a, double b) {
    // Comparing bits tells -0 from 0, which == would not. Only a NaN differs from itself, so the
    // second half accepts two NaNs whatever their sign and payload.
    return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b) || (a != a && b != b);
}

// Hexadecimal floating point shows every bit of the double, so a failing argument can be pasted
// back into a test unchanged.
std::string Hex(double v) {
    char text[40];
    std::snprintf(text, sizeof text, "%a", v);
    return text;
}

// A fixed sequence of numbers, the same on every run.
class Sequence {
public:
    explicit Sequence(uint64_t seed) : state_(seed) {}
    uint64_t Bits() {
        // The multiplier is one more than a multiple of 4 and the increment is odd, so the state
        // runs through all 2^64 values from any seed, 0 included. Overflow wraps, as it is defined
        // to for unsigned integers.
        state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
        uint64_t z = state_;
        // The low bits of such a state repeat after short periods, the lowest one simply
        // alternating. The shifts and multiplications carry the high bits down into them, which
        // matters because AnyFinite uses all 64 bits.
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    double Uniform(double low, double high) {
        // The upper 53 bits convert to double exactly and scale to a multiple of 2^-53 in [0, 1).
        // low itself can come out, and high only through the rounding of the product and sum.
        return low + (high - low) * (static_cast<double>(Bits() >> 11) * 0x1p-53);
    }
    // Any finite double, every binade equally likely.
    double AnyFinite() {
        for (;;) {
            const double v = std::bit_cast<double>(Bits());
            // The difference is NaN for an infinity or a NaN, so those patterns, one exponent
            // value in 2048, are drawn again. Negative numbers, subnormals and both zeros are
            // kept.
            if (v - v == 0.0) return v;
        }
    }

private:
    uint64_t state_;
};

// b is the exponent of pow and is ignored for sin and tan. The NaN after the switch is reached
// only with a value outside the enum.
double Exact(Function f, double a, double b) {
    switch (f) {
        case Function::kPow: return ExactPow(a, b);
        case Function::kSin: return ExactSin(a);
        case Function::kTan: return ExactTan(a);
    }
    return kNaN;
}

TEST(ExactMathSpecialValues, FollowTheUsualConventions) {
    struct Case {
        Function f;
        double a, b, expected;
    };
    // For sin and tan b is a filler 0.0. Some rows sit on a rounding edge: 2^-1075 is exactly half
    // the smallest subnormal, and the tie goes to the even neighbour, 0. The sine of -2^-30
    // differs from its argument by about 2^-93, far less than half a unit in the last place, so
    // the argument comes back. The exponent 2^53 + 2 is even, so the underflowing power of -0.5 is
    // +0.
    const Case cases[] = {
        {Function::kPow, kNaN, 0.0, 1.0},
        {Function::kPow, 1.0, kNaN, 1.0},
        {Function::kPow, kNaN, 2.0, kNaN},
        {Function::kPow, 2.0, kNaN, kNaN},
        {Function::kPow, -0.0, -3.0, -kInf},
        {Function::kPow, 0.0, -3.0, kInf},
        {Function::kPow, -0.0, -2.0, kInf},
        {Function::kPow, -0.0, -0.5, kInf},
        {Function::kPow, -0.0, 3.0, -0.0},
        {Function::kPow, -0.0, 2.0, 0.0},
        {Function::kPow, 0.0, 0.5, 0.0},
        {Function::kPow, -1.0, kInf, 1.0},
        {Function::kPow, -1.0, -kInf, 1.0},
        {Function::kPow, 0.5, kInf, 0.0},
        {Function::kPow, 0.5, -kInf, kInf},
        {Function::kPow, 2.0, kInf, kInf},
        {Function::kPow, -2.0, -kInf, 0.0},
        {Function::kPow, -kInf, -3.0, -0.0},
        {Function::kPow, -kInf, -2.0, 0.0},
        {Function::kPow, -kInf, 3.0, -kInf},
        {Function::kPow, -kInf, 2.5, kInf},
        {Function::kPow, kInf, -0.5, 0.0},
        {Function::kPow, kInf, 0.5, kInf},
        {Function::kPow, -8.0, 1.0 / 3, kNaN},
        {Function::kPow, -2.0, 3.0, -8.0},
        {Function::kPow, -2.0, -2.0, 0.25},
        {Function::kPow, -2.0, 0x1p60, kInf},
        {Function::kPow, -0.5, 0x1p53 + 2, 0.0},
        {Function::kPow, 2.0, 1024.0, kInf},
        {Function::kPow, 2.0, -1074.0, kMinSubnormal},
        {Function::kPow, 2.0, -1075.0, 0.0},
        {Function::kPow, 0.5, 1074.0, kMinSubnormal},
        {Function::kPow, 10.0, 400.0, kInf},
        {Function::kPow, 10.0, -400.0, 0.0},
        {Function::kPow, 3.0, 2.0, 9.0},
        {Function::kPow, 9.0, 0.5, 3.0},
        {Function::kPow, 2.25, 1.5, 3.375},
        {Function::kPow, 2.0, 0.5, 0x1.6a09e667f3bcdp+0},
        {Function::kSin, kNaN, 0.0, kNaN},
        {Function::kSin, kInf, 0.0, kNaN},
        {Function::kSin, -kInf, 0.0, kNaN},
        {Function::kSin, -0.0, 0.0, -0.0},
        {Function::kSin, 0.0, 0.0, 0.0},
        {Function::kSin, kMinSubnormal, 0.0, kMinSubnormal},
        {Function::kSin, -0x1p-30, 0.0, -0x1p-30},
        {Function::kTan, kNaN, 0.0, kNaN},
        {Function::kTan, kInf, 0.0, kNaN},
        {Function::kTan, -0.0, 0.0, -0.0},
        {Function::kTan, -kMinSubnormal, 0.0, -kMinSubnormal},
    };
    for (const Case& c : cases) {
        const double got = Exact(c.f, c.a, c.b);
        EXPECT_TRUE(Identical(got, c.expected))
            << "function " << static_cast<int>(c.f) << " of " << Hex(c.a) << ", " << Hex(c.b)
            << " gave " << Hex(got) << ", expected " << Hex(c.expected);
    }
}

#if EXACT_MATH_HAVE_MPFR

// The correctly rounded double of f(a, b), with the double format's subnormals.
double Reference(Function f, double a, double b) {
    // MPFR's significands lie in [0.5, 1), so its exponents are one higher than the usual ones:
    // 2^-1074 is 0.5 * 2^-1073, and the largest double lies just below 1 * 2^1024. The range is
    // set on every call because another test changes it.
    mpfr_set_emin(-1073);
    mpfr_set_emax(1024);
    mpfr_t x, y, r;
    // The variable argument list ends at a null pointer, cast so that it is passed with the type
    // MPFR reads. With 53 bits both arguments are stored exactly, and only the function itself
    // rounds.
    mpfr_inits2(53, x, y, r, static_cast<mpfr_ptr>(nullptr));
    mpfr_set_d(x, a, MPFR_RNDN);
    mpfr_set_d(y, b, MPFR_RNDN);
    int inexact = 0;
    switch (f) {
        case Function::kPow: inexact = mpfr_pow(r, x, y, MPFR_RNDN); break;
        case Function::kSin: inexact = mpfr_sin(r, x, MPFR_RNDN); break;
        case Function::kTan: inexact = mpfr_tan(r, x, MPFR_RNDN); break;
    }
    // A subnormal has fewer than 53 bits, so the result must be rounded again. inexact says on
    // which side of the true value the first rounding fell; without it, a value rounded onto a
    // midpoint would be taken for a tie and could go the wrong way.
    mpfr_subnormalize(r, inexact, MPFR_RNDN);
    const double value = mpfr_get_d(r, MPFR_RNDN);
    mpfr_clears(x, y, r, static_cast<mpfr_ptr>(nullptr));
    return value;
}

// Counts and shows (the first few of) the arguments whose result differs from MPFR's.
class Agreement {
public:
    // Only the pointer is kept, so the text must outlive the object, as the string literals passed
    // here do.
    explicit Agreement(const char* range) : range_(range) {}
    ~Agreement() {
        // Runs as the test body ends, so a test needs no closing call, and the summary also counts
        // the mismatches that were not shown one by one.
        EXPECT_EQ(wrong_, 0) << range_ << ": " << wrong_ << " of " << count_
                             << " results differ from the correctly rounded ones";
    }
    // Takes a result computed elsewhere, which lets the fallback test check the wide_float
    // functions directly. The shorter overload obtains the result from Exact.
    void Check(Function f, double a, double b, double got) {
        ++count_;
        const double expected = Reference(f, a, b);
        if (Identical(got, expected)) return;
        // The count goes up before the comparison, so the first five mismatches are printed and
        // the later ones only counted.
        if (++wrong_ <= 5) {
            ADD_FAILURE() << range_ << ": (" << Hex(a) << ", " << Hex(b) << ") gave " << Hex(got)
                          << ", correctly rounded " << Hex(expected);
        }
    }
    void Check(Function f, double a, double b) { Check(f, a, b, Exact(f, a, b)); }

private:
    const char* range_;
    long count_ = 0;
    long wrong_ = 0;
};

TEST(ExactMathAgainstMpfr, PitchPowers) {
    Agreement check("pow(2, semitones/12)");
    // i / 64.0 is exact, while the product with kOneTwelfth is rounded. Both sides receive the
    // rounded product, so only the power is judged. At i = 768, 12 semitones, the product rounds
    // to exactly 1 and the power is 2.
    for (int i = -60 * 64; i <= 200 * 64; ++i) {  // every 1/64 semitone
        check.Check(Function::kPow, 2.0, (i / 64.0) * kOneTwelfth);
    }
    Sequence random(1);
    for (int i = 0; i < 60000; ++i) {
        // Semitones that fit a float leave many low bits zero; the unrounded doubles two lines
        // below fill them.
        const double semitones = static_cast<float>(random.Uniform(-60.0, 200.0));
        check.Check(Function::kPow, 2.0, semitones * kOneTwelfth);
        check.Check(Function::kPow, 2.0, random.Uniform(-60.0, 200.0) * kOneTwelfth);
    }
}

TEST(ExactMathAgainstMpfr, PowersOfTwoOverTheWholeRange) {
    Agreement check("pow(2, y)");
    Sequence random(2);
    for (int i = 0; i < 40000; ++i) {
        // Reaches past both ends of the double range, so underflow to 0 and overflow to infinity
        // are included.
        check.Check(Function::kPow, 2.0, random.Uniform(-1100.0, 1100.0));
        check.Check(Function::kPow, 2.0, random.Uniform(-1080.0, -1015.0));  // subnormal
        check.Check(Function::kPow, 2.0, random.Uniform(1020.0, 1025.0));    // overflow
        check.Check(Function::kPow, 2.0, random.AnyFinite());
    }
    // These are scaled square roots of 2, which lose bits one by one in the subnormal range.
    // 2^-1074.5 is about 0.71 of the smallest subnormal and rounds up to it; 2^-1075.5 is about
    // 0.35 of it and rounds to 0.
    for (int i = -1080; i <= 1030; ++i) check.Check(Function::kPow, 2.0, i + 0.5);
}

TEST(ExactMathAgainstMpfr, CutoffPowers) {
    Agreement check("pow(32, cutoff/240)");
    for (int cutoff = -1000; cutoff <= 1000; ++cutoff) {
        check.Check(Function::kPow, 32.0, cutoff * kOneOver240);
    }
    Sequence random(3);
    for (int i = 0; i < 50000; ++i) {
        check.Check(Function::kPow, 32.0, random.Uniform(0.0, 1.0));
        // 32^-220 is 2^-1100 and 32^210 is 2^1050, so these exponents cross both the underflow and
        // the overflow limit.
        check.Check(Function::kPow, 32.0, random.Uniform(-220.0, 210.0));
    }
}

TEST(ExactMathAgainstMpfr, GeneralPowers) {
    Agreement check("pow(x, y)");
    Sequence random(4);
    for (int i = 0; i < 30000; ++i) {
        check.Check(Function::kPow, random.Uniform(0.0, 4.0), random.Uniform(-30.0, 30.0));
        // Close to 1 the logarithm is tiny and the exponent magnifies its relative error. (1 +
        // 2^-20)^(2^30) is about 2^1477, so the results still cover the whole range.
        check.Check(Function::kPow, random.Uniform(1.0 - 0x1p-20, 1.0 + 0x1p-20),
                    random.Uniform(-0x1p30, 0x1p30));
        // A negative base needs an integer exponent, or the result is NaN. The cast to int32_t
        // drops the fraction and leaves both odd and even exponents, and so both signs.
        check.Check(Function::kPow, -random.Uniform(0.0, 3.0),
                    static_cast<double>(static_cast<int32_t>(random.Uniform(-300.0, 300.0))));
        // Any base, an exponent that keeps the result near the double range.
        const double x = random.AnyFinite();
        const double ax = x < 0 ? -x : x;
        // The exponent field of ax, which is log2 rounded down for a normal number. Zero and
        // subnormals give -1023.
        const double log2x = static_cast<double>(std::bit_cast<uint64_t>(ax) >> 52) - 1023.0;
        // For ax in [1, 2) the estimate is 0 and cannot be a divisor, so any finite exponent is
        // taken. Otherwise the division aims at a result exponent within about 1100: for ax = 1536
        // log2x is 10, and y stays within 110 of zero.
        const double y =
            log2x == 0.0 ? random.AnyFinite() : random.Uniform(-1100.0, 1100.0) / log2x;
        check.Check(Function::kPow, ax, y);
        check.Check(Function::kPow, random.AnyFinite(), random.AnyFinite());
    }
}

TEST(ExactMathAgainstMpfr, ExactAndMidpointPowers) {
    Agreement check("exact powers");
    // Integer powers of small odd numbers up to the 54-bit midpoints (3^34 is one),
    // roots of exact powers, and a subnormal midpoint: (3 2^-215)^5 = 121.5 2^-1074.
    for (int base = 3; base <= 99; base += 2) {
        // No error bound, however tight, can settle a result that lies exactly halfway between two
        // doubles, so such powers need an exact decision. The factor 2^-20 keeps the significand
        // and moves the exponent, and the negative base adds the sign for odd n.
        for (int n = 2; n <= 40; ++n) {
            check.Check(Function::kPow, base, n);
            check.Check(Function::kPow, base * 0x1p-20, n);
            check.Check(Function::kPow, -base, n);
        }
    }
    for (double root : {3.0, 5.0, 7.0, 11.0, 1.5, 0.75}) {
        double power = root;
        for (int k = 1; k <= 5; ++k) {
            power *= power;  // root^(2^k)
            // n is odd, so the fraction does not reduce, and dividing by a power of two is exact.
            // For root 3 and k = 2 the base is 81, and 81^(3/4) is 27. Where the squaring no
            // longer fits 53 bits, as for 11^16, the base is rounded and the result only comes
            // close to an exact power.
            for (int n = 1; n <= 40; n += 2) check.Check(Function::kPow, power, n / double(1 << k));
        }
    }
    // 121.5 units of the smallest subnormal is a tie and goes to the even 122. The third case is
    // exactly 27 of these units.
    check.Check(Function::kPow, 3.0 * 0x1p-215, 5.0);
    check.Check(Function::kPow, 5.0 * 0x1p-216, 5.0);
    check.Check(Function::kPow, 3.0 * 0x1p-358, 3.0);
}

TEST(ExactMathAgainstMpfr, SineTableAndPhases) {
    Agreement check("sin");
    const double step = std::bit_cast<double>(0x3F6921FB54442D18ull);  // pi/1024
    // Multiples of pi/1024 up to a little more than a full turn, since 2048 steps make 2 pi.
    for (int i = 0; i < 2100; ++i) check.Check(Function::kSin, i * step, 0.0);
    Sequence random(5);
    for (int i = 0; i < 100000; ++i) {
        check.Check(Function::kSin, static_cast<float>(random.Uniform(0.0, 6.2831855)), 0.0);
        check.Check(Function::kSin, static_cast<float>(random.Uniform(-1e6, 1e6)), 0.0);
    }
    for (int i = 0; i < 20000; ++i) {
        check.Check(Function::kSin, random.Uniform(-0x1p20, 0x1p20), 0.0);
        check.Check(Function::kSin, random.AnyFinite(), 0.0);  // mostly huge: the slow path
    }
}

TEST(ExactMathAgainstMpfr, FilterTangents) {
    Agreement check("tan");
    const double halfPi = 0x1.921fb54442d18p+0;
    Sequence random(6);
    for (int i = 0; i < 100000; ++i) check.Check(Function::kTan, random.Uniform(0.0, halfPi), 0.0);
    // The filter's angles themselves, and the doubles next to pi/2 and pi/4.
    for (double rate : {22050.0, 44100.0, 48000.0, 96000.0}) {
        for (int i = 1; i <= 4000; ++i) {
            // At i = 4000 f is half the rate, and the constant, 2 pi rounded to float, puts the
            // angle about 4.4e-8 beyond pi/2. The tangent there is about -2.29e7, so the sign
            // change is covered.
            const double f = 33.0 + (rate / 2 - 33.0) * i / 4000;
            check.Check(Function::kTan, f / rate * 6.2831854820251465 * 0.5, 0.0);
        }
    }
    // For positive doubles, adding or subtracting 1 in the bit pattern moves to the neighbouring
    // value. below walks down from the double just under pi/2, and above walks up from pi/4.
    double below = halfPi, above = 0x1.921fb54442d18p-1;
    for (int i = 0; i < 2000; ++i) {
        check.Check(Function::kTan, below, 0.0);
        check.Check(Function::kTan, above, 0.0);
        below = std::bit_cast<double>(std::bit_cast<uint64_t>(below) - 1);
        above = std::bit_cast<double>(std::bit_cast<uint64_t>(above) + 1);
    }
    for (int i = 0; i < 20000; ++i) {
        check.Check(Function::kTan, random.Uniform(-0x1p20, 0x1p20), 0.0);
        check.Check(Function::kTan, random.AnyFinite(), 0.0);
    }
}

// Arguments close to multiples of pi/2, where the reduction cancels most bits: the
// double nearest 2^k pi/2 for many k, and the neighbours of multiples of pi.
TEST(ExactMathAgainstMpfr, NearMultiplesOfHalfPi) {
    Agreement check("near k pi/2");
    mpfr_t v;
    mpfr_init2(v, 1200);
    for (int k = 0; k <= 1020; ++k) {
        mpfr_const_pi(v, MPFR_RNDN);
        // Scaling by a power of two is exact, so x is the only rounding. At k = 1020 MPFR's
        // exponent is 1021, still inside the limit of 1024 that Reference leaves set.
        mpfr_mul_2si(v, v, k - 1, MPFR_RNDN);
        double x = mpfr_get_d(v, MPFR_RNDN);
        // Takes the nearest double and the next two above it.
        for (int step = 0; step < 3; ++step) {
            check.Check(Function::kSin, x, 0.0);
            check.Check(Function::kTan, x, 0.0);
            x = std::bit_cast<double>(std::bit_cast<uint64_t>(x) + 1);
        }
    }
    for (int n = 1; n <= 3000; ++n) {
        mpfr_const_pi(v, MPFR_RNDN);
        mpfr_mul_si(v, v, n, MPFR_RNDN);
        mpfr_div_2ui(v, v, 1, MPFR_RNDN);
        // Even n puts x near a zero of both functions; odd n puts it near a pole of the tangent.
        const double x = mpfr_get_d(v, MPFR_RNDN);
        check.Check(Function::kSin, x, 0.0);
        check.Check(Function::kTan, x, 0.0);
    }
    mpfr_clear(v);
}

// The fallback on its own, as it runs where the fast path cannot tell.
TEST(ExactMathAgainstMpfr, FallbackEvaluation) {
    Agreement check("fallback");
    Sequence random(7);
    for (int i = 0; i < 1500; ++i) {
        const double t = random.Uniform(-1080.0, 1030.0);
        check.Check(Function::kPow, 2.0, t, wide_float::PowerOfTwoToTheWide(t, 0.0));
        const double x = random.Uniform(0.001, 100.0);
        const double y = random.Uniform(-100.0, 100.0);
        check.Check(Function::kPow, x, y, wide_float::PowWide(x, y));
        const double near1 = random.Uniform(1.0 - 0x1p-30, 1.0 + 0x1p-30);
        const double big = random.Uniform(-0x1p40, 0x1p40);
        check.Check(Function::kPow, near1, big, wide_float::PowWide(near1, big));
        const double phase = random.Uniform(0x1p-20, 7.0);
        check.Check(Function::kSin, phase, 0.0, wide_float::SinWide(phase));
        check.Check(Function::kTan, phase, 0.0, wide_float::TanWide(phase));
        const double any = random.AnyFinite();
        // The wide sine and tangent are called here with positive arguments only, so the sign is
        // removed first, and magnitudes up to 2^-20 are left out.
        const double magnitude = any < 0 ? -any : any;
        if (magnitude > 0x1p-20) {
            check.Check(Function::kSin, magnitude, 0.0, wide_float::SinWide(magnitude));
            check.Check(Function::kTan, magnitude, 0.0, wide_float::TanWide(magnitude));
        }
    }
}

// The fast path's rounding test is only as sound as its error bounds: the estimates
// must lie within them, measured at 400 bits.
TEST(ExactMathAgainstMpfr, EstimatesStayWithinTheirBounds) {
    using exact_math_estimates::Estimate;
    mpfr_set_emin(mpfr_get_emin_min());  // 2^-1080 must not underflow here
    mpfr_set_emax(mpfr_get_emax_max());
    mpfr_t exact, value;
    mpfr_inits2(400, exact, value, static_cast<mpfr_ptr>(nullptr));
    double worst = 0.0;  // largest error, as a fraction of its bound
    // Needs the true result in exact beforehand, and overwrites value. It forms (hi + lo) *
    // 2^exponent, takes the relative error against exact and divides it by the bound, so a share
    // of 1 means that the bound is just reached.
    auto measure = [&](double hi, double lo, int32_t exponent, double bound) {
        mpfr_set_d(value, hi, MPFR_RNDN);
        mpfr_add_d(value, value, lo, MPFR_RNDN);
        mpfr_mul_2si(value, value, exponent, MPFR_RNDN);
        mpfr_sub(value, value, exact, MPFR_RNDN);
        mpfr_div(value, value, exact, MPFR_RNDN);
        mpfr_abs(value, value, MPFR_RNDN);
        // Rounded up, so that the conversion to double cannot make the error look smaller.
        const double share = mpfr_get_d(value, MPFR_RNDU) / bound;
        if (share > worst) worst = share;
        return share <= 1.0;
    };
    Sequence random(8);
    for (int i = 0; i < 40000; ++i) {
        const double t = random.Uniform(-1080.0, 1030.0);
        const Estimate e2 = exact_math_estimates::Exp2Estimate({t, 0.0}, 0.0);
        mpfr_set_d(value, t, MPFR_RNDN);
        mpfr_exp2(exact, value, MPFR_RNDN);
        EXPECT_TRUE(measure(e2.value.hi, e2.value.lo, e2.exponent, e2.relativeError))
            << "2^" << Hex(t);

        const double x = i % 2 ? random.Uniform(1.0 - 0x1p-7, 1.0 + 0x1p-7) : random.AnyFinite();
        const double ax = x < 0 ? -x : x;
        // The logarithm of 0 is infinite and that of 1 is 0, so neither gives a relative error
        // that can be measured.
        if (ax != 0.0 && ax != 1.0) {
            const auto l = exact_math_estimates::Log2Estimate(ax);
            mpfr_set_d(value, ax, MPFR_RNDN);
            mpfr_log2(exact, value, MPFR_RNDN);
            EXPECT_TRUE(measure(l.hi, l.lo, 0, exact_math_estimates::kLog2Error))
                << "log2 " << Hex(ax);
        }

        const double angle = i % 2 ? random.Uniform(0x1p-26, 7.0) : random.Uniform(0x1p-26, 0x1p20);
        mpfr_set_d(value, angle, MPFR_RNDN);
        mpfr_sin(exact, value, MPFR_RNDN);
        const Estimate s = exact_math_estimates::SinEstimate(angle);
        EXPECT_TRUE(measure(s.value.hi, s.value.lo, 0, s.relativeError)) << "sin " << Hex(angle);
        // measure has left its quotient in value, so the angle must be stored again before the
        // tangent.
        mpfr_set_d(value, angle, MPFR_RNDN);
        mpfr_tan(exact, value, MPFR_RNDN);
        const Estimate t2 = exact_math_estimates::TanEstimate(angle);
        EXPECT_TRUE(measure(t2.value.hi, t2.value.lo, 0, t2.relativeError)) << "tan " << Hex(angle);
    }
    mpfr_clears(exact, value, static_cast<mpfr_ptr>(nullptr));
    // The bounds keep a margin for arguments no sample reaches.
    EXPECT_LT(worst, 0.25);
    RecordProperty("worst_error_share_of_bound", std::to_string(worst));
}

TEST(ExactMathTables, EveryEntryIsTheRoundedValue) {
    mpfr_t v, rest;
    mpfr_inits2(400, v, rest, static_cast<mpfr_ptr>(nullptr));
    // The pair nearest v: hi rounded, lo the rounded remainder.
    auto expectPair = [&](const double_double::DoubleDouble& pair, const std::string& what) {
        const double hi = mpfr_get_d(v, MPFR_RNDN);
        mpfr_sub_d(rest, v, hi, MPFR_RNDN);
        const double lo = mpfr_get_d(rest, MPFR_RNDN);
        EXPECT_TRUE(pair.hi == hi && pair.lo == lo) << what;  // -0 and 0 alike
    };
    for (int j = 0; j < 256; ++j) {
        mpfr_set_si(v, j, MPFR_RNDN);
        mpfr_div_ui(v, v, 256, MPFR_RNDN);
        mpfr_exp2(v, v, MPFR_RNDN);
        expectPair(exact_math_tables::kExp2Fractions[j], "2^(" + std::to_string(j) + "/256)");
    }
    for (int i = 0; i <= 128; ++i) {
        const auto& entry = exact_math_tables::kLogReciprocals[i];
        // 1 + i / 128.0 is exact, so the division is the only rounding and == is the right
        // comparison. The entries run from 1 at i = 0 to 0.5 at i = 128.
        EXPECT_EQ(entry.c, 1.0 / (1.0 + i / 128.0)) << "reciprocal " << i;
        mpfr_set_d(v, entry.c, MPFR_RNDN);
        // From this index on, the table holds the logarithm of twice the reciprocal, so the factor
        // 2 has to go in before the logarithm is taken.
        if (i >= exact_math_tables::kLogHalvingIndex) mpfr_mul_2ui(v, v, 1, MPFR_RNDN);
        mpfr_log(v, v, MPFR_RNDN);
        mpfr_neg(v, v, MPFR_RNDN);
        expectPair(entry.minusLog, "-log of reciprocal " + std::to_string(i));
    }
    for (int j = 0; j <= 64; ++j) {
        const auto& entry = exact_math_tables::kSinCosOf256ths[j];
        mpfr_const_pi(rest, MPFR_RNDN);
        mpfr_mul_si(rest, rest, j, MPFR_RNDN);
        mpfr_div_ui(rest, rest, 256, MPFR_RNDN);
        mpfr_t angle;
        mpfr_init2(angle, 400);
        // expectPair overwrites rest, while the sine, cosine and tangent all need the same angle,
        // so it is kept in a variable of its own.
        mpfr_set(angle, rest, MPFR_RNDN);
        mpfr_sin(v, angle, MPFR_RNDN);
        expectPair(entry.sin, "sin " + std::to_string(j) + " pi/256");
        mpfr_cos(v, angle, MPFR_RNDN);
        expectPair(entry.cos, "cos " + std::to_string(j) + " pi/256");
        mpfr_tan(v, angle, MPFR_RNDN);
        expectPair(exact_math_tables::kTanOf256ths[j], "tan " + std::to_string(j) + " pi/256");
        mpfr_clear(angle);
    }
    // Digits of 2/pi, pi/2 and ln 2, word by word.
    auto expectWords = [&](const uint32_t* words, int count, int exponent, const char* what) {
        EXPECT_EQ(mpfr_get_exp(v), exponent) << what;
        // Leaves the significand alone, in [0.5, 1), so the words are compared apart from the
        // exponent checked above.
        mpfr_set_exp(v, 0);
        for (int i = 0; i < count; ++i) {
            mpfr_mul_2ui(v, v, 32, MPFR_RNDN);
            // Truncation takes the integer part as the next word, highest first, and the
            // subtraction keeps the rest. For 2/pi, 0.6366... * 2^32 gives 2734261102, or A2F9836E
            // in hexadecimal. v is used up in the process, so each constant is computed anew
            // before its call.
            const unsigned long word = mpfr_get_ui(v, MPFR_RNDZ);
            mpfr_sub_ui(v, v, word, MPFR_RNDN);
            EXPECT_EQ(words[i], word) << what << " word " << i;
        }
    };
    // 46 words take 1472 bits, more than the 400 used so far. Changing the precision discards the
    // value in v.
    mpfr_set_prec(v, 2000);
    mpfr_const_pi(v, MPFR_RNDN);
    mpfr_ui_div(v, 2, v, MPFR_RNDN);
    expectWords(exact_math_tables::kTwoOverPiBits, 46, 0, "2/pi");
    mpfr_const_pi(v, MPFR_RNDN);
    mpfr_div_2ui(v, v, 1, MPFR_RNDN);
    expectWords(exact_math_tables::kHalfPiWords, 9, exact_math_tables::kHalfPiExponent, "pi/2");
    mpfr_const_log2(v, MPFR_RNDN);
    expectWords(exact_math_tables::kLn2Words, 9, exact_math_tables::kLn2Exponent, "ln 2");
    mpfr_clears(v, rest, static_cast<mpfr_ptr>(nullptr));
}

#else

// Makes the absence of MPFR show up as a skipped test in the results; the special-value test is
// outside the condition and still runs.
TEST(ExactMathAgainstMpfr, NeedsMpfr) {
    GTEST_SKIP() << "MPFR (libmpfr-dev) is not installed: the accuracy tests are skipped";
}

#endif

}  // namespace
}  // namespace velvane
