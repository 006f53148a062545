// The five coefficient designs. All arithmetic is in double; a value is rounded to
// float only where marked, and every stored coefficient is a float.
#include "voice_filter.h"

#include <bit>
#include <cmath>

#include "exact_math/exact_math.h"
#include "tuning.h"

namespace velvane {
namespace {

// 3.1415926 as a double: the lowpass's tangent uses this decimal, not pi.
constexpr double kLowpassPi = std::bit_cast<double>(0x400921FB4D12D84Aull);
// The doubles nearest 1/240, 1/12 and 1/30.
constexpr double kOneOver240 = std::bit_cast<double>(0x3F71111111111111ull);
constexpr double kOneOver12 = std::bit_cast<double>(0x3FB5555555555555ull);
constexpr double kOneOver30 = std::bit_cast<double>(0x3FA1111111111111ull);

// Exponential map: 264 Hz at index 0, one octave per 48 index steps.
constexpr double kExponentialBaseHz = 264.0;
constexpr double kExponentialRange = 32.0;  // 5 octaves over 240 steps
constexpr double kLowestHz = 33.0;

// Piecewise map below index 120: 13/12 Hz per step from 270 Hz.
constexpr float kPiecewiseSlopeBelow120 = std::bit_cast<float>(0x3F8AAAABu);  // 1.0833334
constexpr double kPiecewiseBaseHz = 270.0;
constexpr double kPiecewiseMidHz = 400.0;

// Bandpass output scale: 0.4 / ((240 - resonance) / 120 + 1).
constexpr float kBandpassGain = std::bit_cast<float>(0x3ECCCCCDu);       // 0.4
constexpr float kBandpassGainSlope = std::bit_cast<float>(0x3C088889u);  // 0.008333334

// Output scale of the ParaEQ2 and ParaEQ3 designs.
constexpr float kParaEqScale = std::bit_cast<float>(0x3E99999Au);  // 0.3

struct ParaEqConstants {
    float slopeAbove120;  // Hz per index step from 400 Hz at index 120
    float damping;        // resonance to damping
    float boost;          // resonance to peak boost
};
constexpr ParaEqConstants kParaEQ2 = {std::bit_cast<float>(0x40555555u),   // 3.3333333
                                      std::bit_cast<float>(0x3CAAAAABu),   // 0.020833334
                                      std::bit_cast<float>(0x3D2AAAABu)};  // 0.041666668
constexpr ParaEqConstants kParaEQ3 = {std::bit_cast<float>(0x40055555u),   // 2.0833333
                                      std::bit_cast<float>(0x3C924925u),   // 0.017857144
                                      0.0625f};

double Unlimited(int32_t cutoff) {
    return kExponentialBaseHz * ExactPow(kExponentialRange, cutoff * kOneOver240);
}

template <typename Hz>
Hz LimitToBand(Hz f, int32_t sampleRate) {
    const float nyquist = static_cast<float>(sampleRate / 2);
    if (f >= nyquist) f = nyquist;
    if (f < kLowestHz) f = static_cast<Hz>(kLowestHz);
    return f;
}

// The peaking designs share their tail: from the tangent's square tt, the boost
// numerator u and the damping term e to the five coefficients at output scale.
struct Peak {
    double tt, u, e;
};

FilterResponse PeakResponse(Peak p, double scale) {
    const double g = 1.0 / (p.tt + p.e + 1.0);
    const double a = (p.tt - 1.0) * 2.0 * g;
    FilterResponse r;
    r.b0 = static_cast<float>((p.u + p.tt + 1.0) * g * scale);
    r.b1 = static_cast<float>(scale * a);
    r.b2 = static_cast<float>((1.0 - p.u + p.tt) * g * scale);
    r.a1 = static_cast<float>(a);
    r.a2 = static_cast<float>((1.0 - p.e + p.tt) * g);
    return r;
}

// The angle of the peaking designs' tangent: half a turn at the frequency f.
double HalfTurn(double f, int32_t sampleRate) { return f / sampleRate * kTwoPi * 0.5; }

// Whether the tables hold the cutoff index's values at this sample rate.
bool InTables(int32_t cutoff, int32_t sampleRate) {
    return sampleRate == machines::kSampleRate && cutoff >= 1 && cutoff <= kTabulatedCutoffs;
}

// The tangent tables: kDesignTangents[design][cutoff - 1] at 44100 Hz.
constexpr double kDesignTangents[kFilterDesignCount][kTabulatedCutoffs] = {
#include "tables/design_tangents.inc"
};

// The lowpass's resonance factors: kLowpassFactors[resonance] for 0..240.
constexpr float kLowpassFactors[kTabulatedResonances] = {
#include "tables/lowpass_factors.inc"
};

FilterResponse DesignParaEQ(int32_t cutoff, int32_t resonance, int32_t sampleRate,
                            const ParaEqConstants& k, FilterDesign design) {
    const double qd = resonance * static_cast<double>(k.damping) + 2.0;
    const double tangent = DesignTangent(design, cutoff, sampleRate);
    const float t = static_cast<float>(tangent);
    const float tt = static_cast<float>(tangent * t);
    const float d = static_cast<float>(1.0 / qd);
    const double u = (resonance * static_cast<double>(k.boost) + 6.0) * t * d;
    const double e = static_cast<double>(d) * t;
    return PeakResponse({tt, u, e}, kParaEqScale);
}

}  // namespace

// The compiler's division and product round as the processor's do, so the cotangents
// are the values the design would compute from the tangents.
constexpr LowpassTable kLowpassTable = [] {
    LowpassTable t{};
    for (int32_t i = 0; i < kTabulatedCutoffs; ++i) {
        t.cotangents[i] = 1.0 / kDesignTangents[static_cast<int32_t>(FilterDesign::kLowpass)][i];
        t.squaredCotangents[i] = t.cotangents[i] * t.cotangents[i];
    }
    for (int32_t i = 0; i < kTabulatedResonances; ++i) t.factors[i] = kLowpassFactors[i];
    return t;
}();

double ExponentialCutoffHz(int32_t cutoff, int32_t sampleRate) {
    return LimitToBand(Unlimited(cutoff), sampleRate);
}

double PiecewiseCutoffHz(int32_t cutoff, float slopeAbove120) {
    if (cutoff < 120)
        return cutoff * static_cast<double>(kPiecewiseSlopeBelow120) + kPiecewiseBaseHz;
    return (cutoff - 120) * static_cast<double>(slopeAbove120) + kPiecewiseMidHz;
}

double ComputeDesignTangent(FilterDesign design, int32_t cutoff, int32_t sampleRate) {
    switch (design) {
        case FilterDesign::kLowpass:
            return ExactTan(ExponentialCutoffHz(cutoff, sampleRate) * kLowpassPi / sampleRate);
        case FilterDesign::kBandpass: {
            // This design rounds the frequency to float before limiting it.
            const float f = LimitToBand(static_cast<float>(Unlimited(cutoff)), sampleRate);
            return ExactTan(f / static_cast<double>(sampleRate) * kTwoPi * 0.5);
        }
        case FilterDesign::kParaEQ1:
            return ExactTan(HalfTurn(ExponentialCutoffHz(cutoff, sampleRate), sampleRate));
        case FilterDesign::kParaEQ2:
            return ExactTan(
                HalfTurn(PiecewiseCutoffHz(cutoff, kParaEQ2.slopeAbove120), sampleRate));
        case FilterDesign::kParaEQ3:
            return ExactTan(
                HalfTurn(PiecewiseCutoffHz(cutoff, kParaEQ3.slopeAbove120), sampleRate));
    }
    return 0.0;
}

double DesignTangent(FilterDesign design, int32_t cutoff, int32_t sampleRate) {
    if (InTables(cutoff, sampleRate))
        return kDesignTangents[static_cast<int32_t>(design)][cutoff - 1];
    return ComputeDesignTangent(design, cutoff, sampleRate);
}

bool VoiceFilter::IsInPlace(int32_t type, int32_t cutoff, int32_t resonance,
                            const FilterResponse& response) const {
    const Design& d = lastDesign;
    const FilterResponse& r = d.response;
    const FilterResponse& now = response;
    return d.valid && d.type == type && d.cutoff == cutoff && d.resonance == resonance &&
           r.a1 == now.a1 && r.a2 == now.a2 && r.b0 == now.b0 && r.b1 == now.b1 && r.b2 == now.b2 &&
           complement == ((type & 1) != 0);
}

float ComputeLowpassFactor(int32_t resonance) {
    const int64_t r14 = int64_t{resonance} * 14;  // wide: no overflow from stray values
    const double q = std::sqrt(static_cast<double>(r14) * kOneOver240 + 1.01);
    return static_cast<float>(std::sqrt(q * q - 1.0) / q);
}

float LowpassFactor(int32_t resonance) {
    if (resonance >= 0 && resonance < kTabulatedResonances) return kLowpassTable.factors[resonance];
    return ComputeLowpassFactor(resonance);
}

namespace {

FilterResponse DesignLowpass(int32_t cutoff, int32_t resonance, int32_t sampleRate) {
    const float k = LowpassFactor(resonance);
    if (InTables(cutoff, sampleRate)) {
        return LowpassResponse(k, kLowpassTable.cotangents[cutoff - 1],
                               kLowpassTable.squaredCotangents[cutoff - 1]);
    }
    const double c = 1.0 / DesignTangent(FilterDesign::kLowpass, cutoff, sampleRate);
    return LowpassResponse(k, c, c * c);
}

FilterResponse DesignBandpass(int32_t cutoff, int32_t resonance, int32_t sampleRate) {
    const double gain =
        kBandpassGain / (static_cast<double>(240 - int64_t{resonance}) * kBandpassGainSlope + 1.0);
    const double d = 1.0 / (resonance * kOneOver12 + 1.0);
    const double tangent = DesignTangent(FilterDesign::kBandpass, cutoff, sampleRate);
    const float t = static_cast<float>(tangent);
    const float tt = static_cast<float>(tangent * t);
    const float u = static_cast<float>((resonance * kOneOver30 + 6.0) * t * d);
    const double e = d * t;
    return PeakResponse({tt, u, e}, gain);
}

FilterResponse DesignParaEQ1(int32_t cutoff, int32_t sampleRate) {
    const double tangent = DesignTangent(FilterDesign::kParaEQ1, cutoff, sampleRate);
    const float tt = static_cast<float>(tangent * tangent);
    const float u = static_cast<float>(9.0 * tangent * 0.125);
    const double e = tangent * 0.125;
    return PeakResponse({tt, u, e}, 0.5);
}

}  // namespace

bool VoiceFilter::SetResponse(int32_t type, int32_t cutoff, int32_t resonance,
                              FilterResponse& response) {
    if (IsInPlace(type, cutoff, resonance, response)) return true;
    FilterResponse r;
    switch (type) {
        case 0:
        case 1: r = DesignLowpass(cutoff, resonance, sampleRate); break;
        case 2:
        case 3: r = DesignBandpass(cutoff, resonance, sampleRate); break;
        case 4:
        case 5: r = DesignParaEQ1(cutoff, sampleRate); break;
        case 6:
        case 7:
            r = DesignParaEQ(cutoff, resonance, sampleRate, kParaEQ2, FilterDesign::kParaEQ2);
            break;
        case 8:
        case 9:
            r = DesignParaEQ(cutoff, resonance, sampleRate, kParaEQ3, FilterDesign::kParaEQ3);
            break;
        default: return false;
    }
    response = r;
    Designed(type, cutoff, resonance, r);
    return true;
}

}  // namespace velvane
