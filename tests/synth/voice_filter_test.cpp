// The voice filter on its own: the clamp and history of Process, the five designs
// recomputed here step by step and compared bit for bit, magnitude responses from the
// stored coefficients, stability over every cutoff and resonance, and the types that
// are no type.

#include "synth/voice_filter.h"
#include "filter_fixture.h"
#include "synth/exact_math/exact_math.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <tuple>

namespace velvane {
namespace {

using machines::kSampleRate;

// Constants of the designs, as single-precision values built from their bits where
// the float is not the round number it stands for.
const double kTwoPiF = std::bit_cast<float>(0x40C90FDBu);                // 6.2831855
const double kPiLowpass = std::bit_cast<double>(0x400921FB4D12D84Aull);  // 3.1415926, not pi
const double k240th = std::bit_cast<double>(0x3F71111111111111ull);
const double k12th = std::bit_cast<double>(0x3FB5555555555555ull);
const double k30th = std::bit_cast<double>(0x3FA1111111111111ull);
const double kThirteenTwelfths = std::bit_cast<float>(0x3F8AAAABu);  // 1.0833334
const double kBandGain = std::bit_cast<float>(0x3ECCCCCDu);          // 0.4
const double k120th = std::bit_cast<float>(0x3C088889u);             // 0.008333334
const double kEqScale = std::bit_cast<float>(0x3E99999Au);           // 0.3

struct EqConstants {
    double slope;    // Hz per cutoff step from cutoff 120 on
    double damping;  // resonance to damping
    double boost;    // resonance to boost
};
const EqConstants kParaEQ2 = {std::bit_cast<float>(0x40555555u), std::bit_cast<float>(0x3CAAAAABu),
                              std::bit_cast<float>(0x3D2AAAABu)};
const EqConstants kParaEQ3 = {std::bit_cast<float>(0x40055555u), std::bit_cast<float>(0x3C924925u),
                              0.0625};

struct Coefficients {
    float a1, a2, b0, b1, b2;
};

Coefficients Stored(const FilterUnderTest& filter) {
    return {filter.response.a1, filter.response.a2, filter.response.b0, filter.response.b1,
            filter.response.b2};
}

float F(double value) { return static_cast<float>(value); }

double ExponentialHz(int32_t cutoff) { return 264.0 * ExactPow(32.0, cutoff * k240th); }

double Limited(double hz) {
    const auto ceiling = static_cast<double>(static_cast<float>(kSampleRate / 2));
    if (hz >= ceiling) hz = ceiling;
    if (hz < 33.0) hz = 33.0;
    return hz;
}

double PiecewiseHz(int32_t cutoff, double slope) {
    return cutoff < 120 ? cutoff * kThirteenTwelfths + 270.0 : (cutoff - 120) * slope + 400.0;
}

// The designs as their steps read, one rounding point at a time.
Coefficients Lowpass(int32_t cutoff, int32_t resonance) {
    const double f = Limited(ExponentialHz(cutoff));
    const int32_t r14 = resonance * 14;
    const double q = std::sqrt(r14 * k240th + 1.01);
    const double k = F(std::sqrt(q * q - 1.0) / q);
    const double t = ExactTan(f * kPiLowpass / kSampleRate);
    const double c = 1.0 / t;
    const double m = (1.0 - k) * k * 2.0 * c;
    const double n = c * c * k;
    const double g = 1.0 / (n + m + 1.0);
    return {F((2.0 - n - n) * g), F((1.0 - m + n) * g), F(g), F(g + g), F(g)};
}

Coefficients Bandpass(int32_t cutoff, int32_t resonance) {
    const double f = Limited(F(ExponentialHz(cutoff)));
    const double gain = kBandGain / ((240 - resonance) * k120th + 1.0);
    const double d = 1.0 / (resonance * k12th + 1.0);
    const double T = ExactTan(f / kSampleRate * kTwoPiF * 0.5);
    const double t = F(T);
    const double tt = F(T * t);
    const double u = F((resonance * k30th + 6.0) * t * d);
    const double e = d * t;
    const double g = 1.0 / (tt + e + 1.0);
    const double A = (tt - 1.0) * 2.0 * g;
    return {F(A), F((1.0 - e + tt) * g), F((u + tt + 1.0) * g * gain), F(A * gain),
            F((1.0 - u + tt) * g * gain)};
}

Coefficients ParaEQ1(int32_t cutoff) {
    const double f = Limited(ExponentialHz(cutoff));
    const double T = ExactTan(f / kSampleRate * kTwoPiF * 0.5);
    const double tt = F(T * T);
    const double u = F(9.0 * T * 0.125);
    const double e = T * 0.125;
    const double g = 1.0 / (tt + e + 1.0);
    const double A = (tt - 1.0) * 2.0 * g;
    return {F(A), F((1.0 - e + tt) * g), F((u + tt + 1.0) * g * 0.5), F(0.5 * A),
            F((1.0 - u + tt) * g * 0.5)};
}

Coefficients ParaEQ(const EqConstants& eq, int32_t cutoff, int32_t resonance) {
    const double hz = PiecewiseHz(cutoff, eq.slope);
    const double qd = resonance * eq.damping + 2.0;
    const double T = ExactTan(hz / kSampleRate * kTwoPiF * 0.5);
    const double t = F(T);
    const double tt = F(T * t);
    const double d = F(1.0 / qd);
    const double u = (resonance * eq.boost + 6.0) * t * d;
    const double e = d * t;
    const double g = 1.0 / (tt + e + 1.0);
    const double A = (tt - 1.0) * 2.0 * g;
    return {F(A), F((1.0 - e + tt) * g), F((u + tt + 1.0) * g * kEqScale), F(kEqScale * A),
            F((1.0 - u + tt) * g * kEqScale)};
}

Coefficients Design(int32_t type, int32_t cutoff, int32_t resonance) {
    switch (type / 2) {
        case 0: return Lowpass(cutoff, resonance);
        case 1: return Bandpass(cutoff, resonance);
        case 2: return ParaEQ1(cutoff);
        case 3: return ParaEQ(kParaEQ2, cutoff, resonance);
        default: return ParaEQ(kParaEQ3, cutoff, resonance);
    }
}

bool SameBits(const Coefficients& a, const Coefficients& b) {
    return std::bit_cast<uint32_t>(a.a1) == std::bit_cast<uint32_t>(b.a1) &&
           std::bit_cast<uint32_t>(a.a2) == std::bit_cast<uint32_t>(b.a2) &&
           std::bit_cast<uint32_t>(a.b0) == std::bit_cast<uint32_t>(b.b0) &&
           std::bit_cast<uint32_t>(a.b1) == std::bit_cast<uint32_t>(b.b1) &&
           std::bit_cast<uint32_t>(a.b2) == std::bit_cast<uint32_t>(b.b2);
}

// |H(e^jw)| of the stored coefficients, in double; the complement types play 1 - H.
double Magnitude(const FilterUnderTest& filter, double hz) {
    const std::complex<double> z1 = std::polar(1.0, -2.0 * std::numbers::pi * hz / kSampleRate);
    const double b0 = filter.response.b0, b1 = filter.response.b1, b2 = filter.response.b2,
                 a1 = filter.response.a1, a2 = filter.response.a2;
    const std::complex<double> h = (b0 + b1 * z1 + b2 * z1 * z1) / (1.0 + a1 * z1 + a2 * z1 * z1);
    return std::abs(filter.design.complement ? 1.0 - h : h);
}

constexpr double kNyquist = kSampleRate / 2.0;

FilterUnderTest Designed(int32_t type, int32_t cutoff, int32_t resonance) {
    FilterUnderTest filter;
    EXPECT_TRUE(filter.SetResponse(type, cutoff, resonance));
    return filter;
}

// The designs read their tangents from generated tables for the cutoff indices 1..240,
// and the lowpass its resonance factor for the resonances 0..240: this holds every table
// entry to its computation (with the correctly rounded tangent), and the indices just
// outside the tables to the computation they fall back on.
TEST(VoiceFilterDesignTest, EveryDesignMatchesItsStepsToTheBit) {
    for (int32_t type = 0; type < kFilterTypeCount; type += 2) {
        int32_t mismatches = 0;
        for (int32_t cutoff = -2; cutoff <= 242; ++cutoff) {
            for (int32_t resonance = -1; resonance <= 241; ++resonance) {
                FilterUnderTest filter;
                filter.SetResponse(type, cutoff, resonance);
                const Coefficients expected = Design(type, cutoff, resonance);
                if (!SameBits(Stored(filter), expected) && ++mismatches <= 3) {
                    ADD_FAILURE() << "type " << type << " cutoff " << cutoff << " resonance "
                                  << resonance << ": a1 " << filter.response.a1 << "/"
                                  << expected.a1 << " a2 " << filter.response.a2 << "/"
                                  << expected.a2 << " b0 " << filter.response.b0 << "/"
                                  << expected.b0 << " b1 " << filter.response.b1 << "/"
                                  << expected.b1 << " b2 " << filter.response.b2 << "/"
                                  << expected.b2;
                }
            }
        }
        EXPECT_EQ(mismatches, 0) << "type " << type;
    }
}

// The voices' lanes design the lowpass from the tables themselves and tell the filter so
// (Designed): over the whole table the response is SetResponse's to the bit, and the
// filter is left as SetResponse leaves it: asked for the same design it finds it in
// place, asked for another it designs that one.
TEST(VoiceFilterDesignTest, TabulatedLowpassIsTheLowpassSetResponseDesigns) {
    for (int32_t type : {0, 1}) {
        int32_t mismatches = 0;
        for (int32_t cutoff = 1; cutoff <= kTabulatedCutoffs; ++cutoff) {
            for (int32_t resonance = 0; resonance < kTabulatedResonances; ++resonance) {
                FilterUnderTest designed;
                designed.SetResponse(type, cutoff, resonance);
                FilterUnderTest tabulated;
                tabulated.response = TabulatedLowpass(cutoff, resonance);
                if (!SameBits(Stored(tabulated), Stored(designed)) && ++mismatches <= 3)
                    ADD_FAILURE() << "type " << type << " cutoff " << cutoff << " resonance "
                                  << resonance;
            }
        }
        EXPECT_EQ(mismatches, 0) << "type " << type;

        // A request that Designed recorded wrongly would be found in place.
        for (const auto& [otherType, cutoff, resonance] :
             {std::tuple{type, 121, 128}, std::tuple{type, 120, 127},
              std::tuple{type ^ 1, 120, 128}}) {
            FilterUnderTest marked;
            marked.design.complement = type == 0;  // the opposite of what the type asks for
            marked.response = TabulatedLowpass(120, 128);
            marked.design.Designed(type, 120, 128, marked.response);
            EXPECT_EQ(marked.design.complement, type == 1);
            EXPECT_TRUE(marked.SetResponse(otherType, cutoff, resonance));
            const FilterUnderTest fresh = Designed(otherType, cutoff, resonance);
            EXPECT_TRUE(SameBits(Stored(marked), Stored(fresh)))
                << "type " << otherType << " cutoff " << cutoff << " resonance " << resonance;
            EXPECT_EQ(marked.design.complement, fresh.design.complement);
        }
    }
}

// Poles inside the unit circle (|a2| < 1 and |a1| < 1 + a2) and finite coefficients for
// everything the settings can hold.
TEST(VoiceFilterDesignTest, EveryDesignIsStableAndFinite) {
    for (int32_t type = 0; type < kFilterTypeCount; type += 2) {
        for (int32_t cutoff = 1; cutoff <= 240; ++cutoff) {
            for (int32_t resonance = 0; resonance <= 240; ++resonance) {
                FilterUnderTest filter;
                filter.SetResponse(type, cutoff, resonance);
                const Coefficients c = Stored(filter);
                const bool finite = std::isfinite(c.a1) && std::isfinite(c.a2) &&
                                    std::isfinite(c.b0) && std::isfinite(c.b1) &&
                                    std::isfinite(c.b2);
                const bool stable = std::fabs(c.a2) < 1.0f && std::fabs(c.a1) < 1.0f + c.a2;
                ASSERT_TRUE(finite && stable)
                    << "type " << type << " cutoff " << cutoff << " resonance " << resonance
                    << ": a1 " << c.a1 << " a2 " << c.a2;
            }
        }
    }
}

TEST(VoiceFilterDesignTest, SetResponseSetsComplementForOddTypes) {
    for (int32_t type = 0; type < kFilterTypeCount; ++type) {
        FilterUnderTest filter;
        filter.design.complement = type % 2 == 0;  // the opposite of what the type asks for
        EXPECT_TRUE(filter.SetResponse(type, 100, 50));
        EXPECT_EQ(filter.design.complement, type % 2 == 1) << type;
        EXPECT_TRUE(SameBits(Stored(filter), Design(type, 100, 50))) << type;
    }
}

TEST(VoiceFilterDesignTest, TypesOutsideTheTableChangeNothing) {
    for (const int32_t type : {10, -1, 16, INT32_MIN, INT32_MAX}) {
        FilterUnderTest filter = Designed(3, 150, 200);
        filter.history.x1 = 0.25f;
        const Coefficients before = Stored(filter);
        EXPECT_FALSE(filter.SetResponse(type, 20, 20)) << type;
        EXPECT_TRUE(SameBits(Stored(filter), before)) << type;
        EXPECT_TRUE(filter.design.complement) << type;
        EXPECT_EQ(filter.history.x1, 0.25f) << type;
    }
}

TEST(VoiceFilterDesignTest, ParaEQ1IgnoresResonance) {
    for (int32_t cutoff : {1, 120, 240}) {
        const Coefficients first = Stored(Designed(4, cutoff, 0));
        for (int32_t resonance = 1; resonance <= 240; ++resonance)
            ASSERT_TRUE(SameBits(Stored(Designed(4, cutoff, resonance)), first))
                << cutoff << " " << resonance;
    }
}

TEST(VoiceFilterDesignTest, CutoffMaps) {
    EXPECT_NEAR(ExponentialHz(1), 267.84, 0.005);
    EXPECT_NEAR(ExponentialHz(120), 1493.41, 0.005);
    EXPECT_NEAR(ExponentialHz(240), 8448.0, 1e-6);
    EXPECT_NEAR(PiecewiseHz(1, kParaEQ2.slope), 271.08, 0.005);
    EXPECT_NEAR(PiecewiseHz(119, kParaEQ2.slope), 398.92, 0.005);
    EXPECT_EQ(PiecewiseHz(120, kParaEQ2.slope), 400.0);
    EXPECT_NEAR(PiecewiseHz(240, kParaEQ2.slope), 800.0, 1e-5);
    EXPECT_NEAR(PiecewiseHz(240, kParaEQ3.slope), 650.0, 1e-5);
    // The engine's own helpers give the same figures.
    for (int32_t cutoff : {1, 119, 120, 240}) {
        EXPECT_EQ(ExponentialCutoffHz(cutoff, kSampleRate), ExponentialHz(cutoff)) << cutoff;
        EXPECT_EQ(PiecewiseCutoffHz(cutoff, static_cast<float>(kParaEQ2.slope)),
                  PiecewiseHz(cutoff, kParaEQ2.slope));
        EXPECT_EQ(PiecewiseCutoffHz(cutoff, static_cast<float>(kParaEQ3.slope)),
                  PiecewiseHz(cutoff, kParaEQ3.slope));
    }
}

// The lowpass: unity at 0 Hz, a double zero at half the sample rate, and at the design
// frequency (where tan(w/2) = tan(f * 3.1415926 / 44100)) the prototype's 1 / ((1 - k)
// * sqrt(1 + 4k^2)), which grows with resonance.
TEST(VoiceFilterResponseTest, Lowpass) {
    double previousPeak = 0.0;
    for (int32_t resonance : {0, 1, 64, 128, 200, 240}) {
        for (int32_t cutoff : {1, 60, 120, 180, 240}) {
            const FilterUnderTest filter = Designed(0, cutoff, resonance);
            const double q = std::sqrt(resonance * 14 * k240th + 1.01);
            const double k = F(std::sqrt(q * q - 1.0) / q);
            const double hz = ExponentialHz(cutoff) * kPiLowpass / std::numbers::pi;
            EXPECT_NEAR(Magnitude(filter, 0.0), 1.0, 1e-3) << cutoff << " " << resonance;
            EXPECT_NEAR(Magnitude(filter, kNyquist), 0.0, 1e-6) << cutoff << " " << resonance;
            const double atDesign = 1.0 / ((1.0 - k) * std::sqrt(1.0 + 4.0 * k * k));
            EXPECT_NEAR(Magnitude(filter, hz) / atDesign, 1.0, 2e-3) << cutoff << " " << resonance;
        }
        const double peak = Magnitude(Designed(0, 120, resonance),
                                      ExponentialHz(120) * kPiLowpass / std::numbers::pi);
        EXPECT_GT(peak, previousPeak) << resonance;
        previousPeak = peak;
    }
    EXPECT_NEAR(Magnitude(Designed(1, 120, 128), 0.0), 0.0, 1e-3);  // Hipass
}

struct PeakCase {
    int32_t type;
    double scale;  // gain at 0 Hz and at half the sample rate
    double boost;  // times the scale at the design frequency
    double hz;     // the design frequency
};

// The peaking designs: their output scale at 0 Hz and half the sample rate, scale times
// u / e at the design frequency, and less than that on either side of it.
TEST(VoiceFilterResponseTest, PeakingDesigns) {
    const double warp = kTwoPiF / (2.0 * std::numbers::pi);  // the designs' 2 pi is a float
    for (int32_t resonance : {0, 1, 128, 240}) {
        for (int32_t cutoff : {1, 119, 120, 240}) {
            const PeakCase cases[] = {
                {2, kBandGain / ((240 - resonance) * k120th + 1.0), 6.0 + resonance / 30.0,
                 Limited(F(ExponentialHz(cutoff))) * warp},
                {4, 0.5, 9.0, ExponentialHz(cutoff) * warp},
                {6, 0.3, 6.0 + resonance / 24.0, PiecewiseHz(cutoff, kParaEQ2.slope) * warp},
                {8, 0.3, 6.0 + resonance / 16.0, PiecewiseHz(cutoff, kParaEQ3.slope) * warp},
            };
            for (const PeakCase& c : cases) {
                const FilterUnderTest filter = Designed(c.type, cutoff, resonance);
                const auto where = testing::Message() << "type " << c.type << " cutoff " << cutoff
                                                      << " resonance " << resonance;
                EXPECT_NEAR(Magnitude(filter, 0.0) / c.scale, 1.0, 1e-3) << where;
                EXPECT_NEAR(Magnitude(filter, kNyquist) / c.scale, 1.0, 1e-5) << where;
                const double peak = Magnitude(filter, c.hz);
                EXPECT_NEAR(peak / (c.scale * c.boost), 1.0, 1e-3) << where;
                EXPECT_LT(Magnitude(filter, c.hz * 0.98), peak) << where;
                EXPECT_LT(Magnitude(filter, c.hz * 1.02), peak) << where;
            }
        }
    }
    // The figures the bandpass is known by.
    EXPECT_NEAR(Magnitude(Designed(2, 120, 240), 0.0), 0.4, 1e-4);
    EXPECT_NEAR(Magnitude(Designed(2, 120, 240), ExponentialHz(120) * warp), 5.6, 5e-3);
    EXPECT_NEAR(Magnitude(Designed(2, 120, 1), kNyquist), 0.1337, 1e-4);
    EXPECT_NEAR(Magnitude(Designed(2, 120, 1), ExponentialHz(120) * warp), 0.8067, 1e-3);
}

// A constant through the lowpass settles to the constant, through its complement to 0.
TEST(VoiceFilterResponseTest, ConstantInputSettles) {
    const float x = 1000.0f;
    FilterUnderTest lowpass = Designed(0, 120, 128);
    FilterUnderTest hipass = Designed(1, 120, 128);
    double low = 0.0;
    double high = 0.0;
    for (int32_t n = 0; n < 20000; ++n) {
        low = lowpass.Process(x);
        high = x - hipass.Process(x);
    }
    EXPECT_NEAR(low, x, x * 1e-4);
    EXPECT_NEAR(high, 0.0, x * 1e-4);
    const double dcGain =
        (static_cast<double>(lowpass.response.b0) + lowpass.response.b1 + lowpass.response.b2) /
        (1.0 + lowpass.response.a1 + lowpass.response.a2);
    EXPECT_NEAR(low, x * dcGain, x * 1e-6);
}

// A filter whose output is b0 * x + b1 * x1 + b2 * x2, with the history set to 1.
FilterUnderTest SumOfThree(float b0, float b1, float b2) {
    FilterUnderTest filter;
    filter.response.b0 = b0;
    filter.response.b1 = b1;
    filter.response.b2 = b2;
    filter.history.x1 = 1.0f;
    filter.history.x2 = 1.0f;
    return filter;
}

struct ClampCase {
    const char* what;
    float input;
    double expected;
};

TEST(VoiceFilterProcessTest, Clamp) {
    const float inf = std::numeric_limits<float>::infinity();
    const ClampCase cases[] = {
        {"just above the flush level", 0.0000101f, static_cast<double>(0.0000101f)},
        {"float below the flush level", 0.00001f, 0.0},
        {"negative inside", -0.000005f, 0.0},
        {"above the ceiling", 900000.5f, 900000.0},
        {"at the ceiling", 900000.0f, 900000.0},
        {"below the floor", -1000000.0f, -900000.0},
        {"infinite", inf, 900000.0},
        {"minus infinite", -inf, -900000.0},
        {"not a number", std::numeric_limits<float>::quiet_NaN(), 0.0},
        {"ordinary", -123.25f, -123.25},
    };
    for (const ClampCase& c : cases) {
        FilterUnderTest filter;
        filter.response.b0 = 1.0f;
        EXPECT_EQ(filter.Process(c.input), c.expected) << c.what;
    }

    // The bounds are the doubles nearest +-0.00001 themselves, inclusive: build exactly
    // those doubles (and the next one out) as sums of three float products.
    const double bound = 0.00001;
    for (const double y :
         {bound, -bound, std::nextafter(bound, 1.0), std::nextafter(-bound, -1.0)}) {
        const float high = F(y);
        const float middle = F(y - high);
        const float low = F(y - high - middle);
        ASSERT_EQ(static_cast<double>(high) + middle + low, y);
        FilterUnderTest filter = SumOfThree(high, middle, low);
        EXPECT_EQ(filter.Process(1.0f), std::fabs(y) <= bound ? 0.0 : y) << y;
    }
}

// y = b0 x + b1 x1 + b2 x2 - a1 y1 - a2 y2 in double; the history shifts, y1 keeps the
// float rounding of the result while the result itself stays double.
TEST(VoiceFilterProcessTest, RecursionAndHistory) {
    FilterUnderTest filter;
    filter.response.b0 = 0.1f;
    filter.response.b1 = 0.2f;
    filter.response.b2 = 0.3f;
    filter.response.a1 = -0.4f;
    filter.response.a2 = 0.05f;
    filter.history.x1 = 2.0f;
    filter.history.x2 = 3.0f;
    filter.history.y1 = 4.0f;
    filter.history.y2 = 5.0f;
    const double expected = 0.1f * 3.0 + 0.2f * 2.0 + 0.3f * 3.0 - -0.4f * 4.0 - 0.05f * 5.0;
    const double y = filter.Process(3.0f);
    EXPECT_EQ(y, expected);
    EXPECT_NE(y, static_cast<double>(F(y)));  // the case tells the two apart
    EXPECT_EQ(filter.history.x1, 3.0f);
    EXPECT_EQ(filter.history.x2, 2.0f);
    EXPECT_EQ(filter.history.y1, F(y));
    EXPECT_EQ(filter.history.y2, 4.0f);
}

TEST(VoiceFilterProcessTest, ConstructionState) {
    const FilterUnderTest filter;
    EXPECT_EQ(filter.design.sampleRate, kSampleRate);
    EXPECT_FALSE(filter.design.complement);
    for (const float field : {filter.response.a1, filter.response.a2, filter.response.b0,
                              filter.response.b1, filter.response.b2, filter.history.x1,
                              filter.history.x2, filter.history.y1, filter.history.y2})
        EXPECT_EQ(field, 0.0f);
}

}  // namespace
}  // namespace velvane
