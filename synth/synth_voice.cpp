// The voice's rules the sample loop calls: the phases' wrap and table index, and the
// filter's design into the lane.
#include "synth_voice.h"

#include <cmath>

#include "tuning.h"

namespace velvane {
namespace {

// Brings a phase that left [0, 2048) back into the cycle, so that no read ever leaves
// the table. Phases inside the cycle are returned untouched.
float IntoCycle(float phase) {
    if (phase >= 0.0f && phase < kCycle) return phase;
    if (!std::isfinite(phase)) return 0.0f;
    const double p = phase;
    const float reduced = static_cast<float>(p - kCycle * std::floor(p / kCycle));
    return reduced == kCycle ? 0.0f : reduced;
}

}  // namespace

void SynthVoice::WrapPhases(float& phase1, float& phase2, int32_t sync) {
    // Wrap tests look at the stored phases. Sync hands oscillator 2 the reduced phase of
    // oscillator 1, discarding oscillator 2's own advance of this sample.
    if (phase1 >= kCycle) {
        phase1 = static_cast<float>(static_cast<double>(phase1) - kCycle);
        if (sync != 0) phase2 = phase1;
    }
    if (phase2 >= kCycle) phase2 = static_cast<float>(static_cast<double>(phase2) - kCycle);
    phase1 = IntoCycle(phase1);
    phase2 = IntoCycle(phase2);
}

bool SynthVoice::DesignFilter(int32_t type, int32_t cutoff, int32_t resonance) {
    FilterResponse response = Response();
    if (!filter.SetResponse(type, cutoff, resonance, response)) return false;
    Lane(kA1Row) = response.a1;
    Lane(kA2Row) = response.a2;
    Lane(kB0Row) = response.b0;
    Lane(kB1Row) = response.b1;
    Lane(kB2Row) = response.b2;
    return true;
}

int32_t SynthVoice::TableIndex(float phase) { return static_cast<int32_t>(TableIndexOf(phase)); }

}  // namespace velvane
