// The filter's slow cadence: once every 65 sounding samples the LFO moves on and the
// filter gets a new response around the voice's cutoff.
#include "exact_math/bounded_sine.h"
#include "synth_voice.h"
#include "tuning.h"

namespace velvane {
namespace {

constexpr int32_t kLowestCutoff = 1;
constexpr int32_t kHighestCutoff = 240;

// Truncates toward zero and limits to the cutoff indices; NaN and infinities land on
// the limits instead of an undefined conversion.
int32_t CutoffIndex(double v) {
    if (!(v < kHighestCutoff + 1.0)) return kHighestCutoff;
    if (!(v >= kLowestCutoff)) return kLowestCutoff;
    return static_cast<int32_t>(v);
}

}  // namespace

void SynthVoice::FilterUpdate() {
    const double s = static_cast<double>(lfoPhase) + lfoSpeed;
    lfoPhase = static_cast<float>(s > kTwoPi ? s - kTwoPi : s);
    // Settings are read now, so a parameter change reaches a sounding voice here.
    // Without amplitude the LFO's term is a zero, and the sign of a zero cannot change
    // the cutoff index the sum truncates to, so its sine is not needed.
    const int32_t amplitude = settings->vcfLfoAmplitude;
    const double envelope = static_cast<double>(envModAmount) * Lane(kFilterLevelRow);
    const auto cutoffIndex = [&](double sine) {
        const double lfo = amplitude == 0 ? 0.0 : sine * amplitude;
        return CutoffIndex(lfo + envelope + baseCutoff);
    };
    // Only the truncated index counts, so the quick sine settles it nearly always.
    const int32_t cutoff = amplitude == 0
                               ? cutoffIndex(0.0)
                               : MapOfExactSin(static_cast<double>(lfoPhase), cutoffIndex);
    if (DesignFilter(settings->vcfType, cutoff, settings->vcfResonance)) {
        filterDesigned = true;
    }
}

}  // namespace velvane
