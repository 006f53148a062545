// The filter's slow cadence: once every 65 sounding samples the LFO moves on and the
// filter gets a new response around the voice's cutoff.
#include "voice_filter_update.h"

#include "exact_math/bounded_sine.h"
#include "synth_voice.h"

namespace velvane {

void SynthVoice::FilterUpdate() {
    lfoPhase = NextLfoPhase(lfoPhase, lfoSpeed);
    // Settings are read now, so a parameter change reaches a sounding voice here.
    // Without amplitude the LFO's term is a zero, and the sign of a zero cannot change
    // the cutoff index the sum truncates to, so its sine is not needed.
    const int32_t amplitude = settings->vcfLfoAmplitude;
    const float level = Lane(kFilterLevelRow);
    const auto cutoffIndex = [&](double sine) {
        const double lfo = amplitude == 0 ? 0.0 : sine * amplitude;
        return UpdateCutoff(lfo, envModAmount, level, baseCutoff);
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
