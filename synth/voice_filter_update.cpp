// The filter's slow cadence: once every 65 sounding samples the LFO moves on and the
// filter gets a new response around the voice's cutoff.
#include "voice_filter_update.h"

#include "exact_math/bounded_sine.h"
#include "synth_voice.h"

namespace velvane {

int32_t SweptCutoff(float phase, int32_t amplitude, float envModAmount, float level,
                    float baseCutoff) {
    // Only the truncated index counts, so the quick sine settles it nearly always.
    return MapOfExactSin(static_cast<double>(phase), [&](double sine) {
        return UpdateCutoff(sine * amplitude, envModAmount, level, baseCutoff);
    });
}

void SynthVoice::FilterUpdate() {
    lfoPhase = NextLfoPhase(lfoPhase, lfoSpeed);
    // Settings are read now, so a parameter change reaches a sounding voice here.
    const int32_t cutoff = CutoffAt(lfoPhase, settings->vcfLfoAmplitude, envModAmount,
                                    Lane(kFilterLevelRow), baseCutoff);
    if (DesignFilter(settings->vcfType, cutoff, settings->vcfResonance)) {
        filterDesigned = true;
    }
}

}  // namespace velvane
