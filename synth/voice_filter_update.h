// The filter update's arithmetic besides the design: the LFO's step and the cutoff index
// the terms sum to. Inline but for the LFO's sine, so that the voices' lanes take an
// update without a call where the LFO adds nothing.
#pragma once

#include <cstdint>

#include "tuning.h"

namespace velvane {

inline constexpr int32_t kLowestCutoff = 1;
inline constexpr int32_t kHighestCutoff = 240;

// The LFO's phase after one update's step, brought back by a turn once past it.
inline float NextLfoPhase(float phase, float speed) {
    const double s = static_cast<double>(phase) + speed;
    return static_cast<float>(s > kTwoPi ? s - kTwoPi : s);
}

// Truncates toward zero and limits to the cutoff indices; NaN and infinities land on
// the limits instead of an undefined conversion.
inline int32_t CutoffIndex(double v) {
    if (!(v < kHighestCutoff + 1.0)) return kHighestCutoff;
    if (!(v >= kLowestCutoff)) return kLowestCutoff;
    return static_cast<int32_t>(v);
}

// The cutoff index of an update: the LFO's term, the envelope's at filter-envelope level
// level, and the base cutoff, summed in that order.
inline int32_t UpdateCutoff(double lfo, float envModAmount, float level, float baseCutoff) {
    const double envelope = static_cast<double>(envModAmount) * level;
    return CutoffIndex(lfo + envelope + baseCutoff);
}

// The cutoff index of an update whose LFO, at phase, has amplitude amplitude (not 0): out
// of line, for its sine.
int32_t SweptCutoff(float phase, int32_t amplitude, float envModAmount, float level,
                    float baseCutoff);

// The cutoff index of an update with the LFO at phase.
inline int32_t CutoffAt(float phase, int32_t amplitude, float envModAmount, float level,
                        float baseCutoff) {
    // Without amplitude the LFO's term is a zero, and the sign of a zero cannot change
    // the cutoff index the sum truncates to, so its sine is not needed.
    if (amplitude == 0) return UpdateCutoff(0.0, envModAmount, level, baseCutoff);
    return SweptCutoff(phase, amplitude, envModAmount, level, baseCutoff);
}

}  // namespace velvane
