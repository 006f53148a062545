// The per-voice two-pole, two-zero filter in direct form I. SetResponse designs the
// coefficients (powers, roots and tangents, once every 65 samples); Process is the
// per-sample recursion, plain arithmetic on the stored floats. A voice keeps its
// response and history with its other per-sample values (its lane).
#pragma once

#include <cmath>
#include <cstdint>

#include "interface/contract.h"

namespace velvane {

// Values of the "VCF Type" parameter: even types play a design's response, the odd
// type after it plays the complement (input minus response).
inline constexpr int32_t kFilterTypeCount = 10;

// The five coefficients a design gives, as the filter stores them.
struct FilterResponse {
    float a1 = 0.0f, a2 = 0.0f, b0 = 0.0f, b1 = 0.0f, b2 = 0.0f;
};

// The recursion's memory: the last two inputs and outputs, as stored.
struct FilterHistory {
    float x1 = 0.0f;  // previous input
    float x2 = 0.0f;  // input before x1
    float y1 = 0.0f;  // previous output, as stored
    float y2 = 0.0f;  // output before y1
};

class VoiceFilter {
public:
    VoiceFilter() = default;
    virtual ~VoiceFilter() = default;

    // Designs the response for type 0..9 into response, which holds the current one,
    // and sets complement for the odd types. Any other type changes nothing; returns
    // whether a design ran.
    bool SetResponse(int32_t type, int32_t cutoff, int32_t resonance, FilterResponse& response);

    // One sample through the recursion; the result is clamped but stays in double.
    static double Process(const FilterResponse& r, FilterHistory& h, float x) {
        const double y = Limit(r.b0 * static_cast<double>(x) + r.b1 * static_cast<double>(h.x1) +
                               r.b2 * static_cast<double>(h.x2) - r.a1 * static_cast<double>(h.y1) -
                               r.a2 * static_cast<double>(h.y2));
        h.x2 = h.x1;
        h.x1 = x;
        h.y2 = h.y1;
        h.y1 = static_cast<float>(y);
        return y;
    }

    // Tiny outputs flush to zero so the recursion never idles in denormals; the
    // ceiling keeps a wild resonance bounded. NaN counts as silence.
    static double Limit(double y) {
        if ((y >= -kFlushLevel && y <= kFlushLevel) || std::isnan(y)) return 0.0;
        if (y > kCeiling) return kCeiling;
        if (y < -kCeiling) return -kCeiling;
        return y;
    }
    // Limit leaves y as it is exactly when kFlushLevel < |y| <= kCeiling.
    static constexpr double kFlushLevel = 0.00001;
    static constexpr double kCeiling = 900000.0;

    // What SetResponse keeps of a design it made, response r for the request; also for a
    // design made without it (TabulatedLowpass).
    void Designed(int32_t type, int32_t cutoff, int32_t resonance, const FilterResponse& r) {
        complement = (type & 1) != 0;
        lastDesign = {true, type, cutoff, resonance, r};
    }

    bool complement = false;
    int32_t sampleRate = machines::kSampleRate;  // samples per second, never changes

private:
    // The coefficients are a function of the request alone. The last request a design
    // answered, and what it wrote: asked for again while the coefficients still hold
    // those values, the response is already in place and costs no powers or tangents.
    struct Design {
        bool valid = false;
        int32_t type = 0;
        int32_t cutoff = 0;
        int32_t resonance = 0;
        FilterResponse response;
    };
    bool IsInPlace(int32_t type, int32_t cutoff, int32_t resonance,
                   const FilterResponse& response) const;
    Design lastDesign;
};

// The five designs, in the order of their tangent tables.
enum class FilterDesign : int32_t { kLowpass, kBandpass, kParaEQ1, kParaEQ2, kParaEQ3 };
inline constexpr int32_t kFilterDesignCount = 5;
// Every filter update asks for a cutoff index in 1..240; the voices run at kSampleRate.
inline constexpr int32_t kTabulatedCutoffs = 240;

// The tangent a design takes of the cutoff index's frequency, the costly part of a
// design: computed with the correctly rounded functions, or read from the tables that
// hold these values for the indices 1..240 at 44100 Hz (generated source in
// synth/tables/, which a test holds to the computed values).
double ComputeDesignTangent(FilterDesign design, int32_t cutoff, int32_t sampleRate);
double DesignTangent(FilterDesign design, int32_t cutoff, int32_t sampleRate);

// The lowpass's factor of a resonance, from two square roots: computed, or read from the
// table that holds it for the resonances 0..240 (generated as the tangents are).
inline constexpr int32_t kTabulatedResonances = 241;
float ComputeLowpassFactor(int32_t resonance);
float LowpassFactor(int32_t resonance);

// The lowpass's tabulated values: the cotangents (1 / tangent) of its tangent table's
// entries and their squares, as the design computes them, and its resonance factors.
struct LowpassTable {
    double cotangents[kTabulatedCutoffs];
    double squaredCotangents[kTabulatedCutoffs];
    float factors[kTabulatedResonances];
};
extern const LowpassTable kLowpassTable;

// The lowpass's response from its resonance factor k, the cotangent c of its angle and
// c * c.
inline FilterResponse LowpassResponse(float k, double c, double cc) {
    const double m = (1.0 - k) * k * 2.0 * c;
    const double n = cc * k;
    const double g = 1.0 / (n + m + 1.0);
    FilterResponse r;
    r.b0 = static_cast<float>(g);
    r.b1 = static_cast<float>(g + g);
    r.b2 = static_cast<float>(g);
    r.a1 = static_cast<float>((2.0 - n - n) * g);
    r.a2 = static_cast<float>((1.0 - m + n) * g);
    return r;
}
// The lowpass at kSampleRate for a cutoff index 1..240 and a resonance 0..240: table
// reads and arithmetic alone, inline, so that the voices' lanes take it without a call.
inline FilterResponse TabulatedLowpass(int32_t cutoff, int32_t resonance) {
    return LowpassResponse(kLowpassTable.factors[resonance], kLowpassTable.cotangents[cutoff - 1],
                           kLowpassTable.squaredCotangents[cutoff - 1]);
}

// The cutoff index's frequency in Hz under the designs' two maps (also used by tests
// and tools that show what a setting means).
double ExponentialCutoffHz(int32_t cutoff, int32_t sampleRate);
double PiecewiseCutoffHz(int32_t cutoff, float slopeAbove120);

}  // namespace velvane
