// The filter's slow cadence: once every 65 sounding samples the LFO moves on and the
// filter gets a new response around the voice's cutoff.
#include "exact_math/exact_math.h"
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
    const double lfo = amplitude == 0 ? 0.0 : ExactSin(static_cast<double>(lfoPhase)) * amplitude;
    const double v = lfo + static_cast<double>(envModAmount) * filterEnvelope.level + baseCutoff;
    if (filter.SetResponse(settings->vcfType, CutoffIndex(v), settings->vcfResonance)) {
        filterDesigned = true;
    }
}

}  // namespace velvane
