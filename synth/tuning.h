// The constants that tune the voices, each defined once: pitch steps, the oscillators'
// cycle and table index, the phase wrap of the sines. And the one function that turns
// a pitch into an oscillator increment, shared by note starts and arpeggio steps, so
// that the two can never drift apart.
#pragma once

#include <bit>
#include <cstdint>

#include "exact_math/exact_math.h"
#include "synth_settings.h"
#include "wave_tables.h"

namespace velvane {

// 6.2831855, the float nearest 2 pi: the LFO and vibrato phases wrap here, and the
// filter designs turn Hz into radians with it.
inline constexpr float kTwoPi = std::bit_cast<float>(0x40C90FDBu);

// 0.0038962: semitones per finetune step.
inline constexpr float kFinetuneStep = std::bit_cast<float>(0x3B7F5764u);

// The double nearest 1/12: semitones to octaves.
inline constexpr double kOctavesPerSemitone = std::bit_cast<double>(0x3FB5555555555555ull);

// Table entries in one oscillator cycle, as a phase: phases run in [0, kCycle).
inline constexpr float kCycle = static_cast<float>(kCycleLength);

// Adding 1.5 * 2^52 pushes every fraction out of a double below 2^51, so the addition
// itself rounds half to even and the low 32 bits of the result are the integer: the
// table index of a phase without touching the rounding mode.
inline constexpr double kRoundingBias = 6755399441055744.0;

// The table index of a phase: (phase - 0.5) rounded half to even, in the low 32 bits.
// Every voice and every lane reads its tables through it.
inline uint32_t TableIndexOf(double phase) {
    return static_cast<uint32_t>(std::bit_cast<uint64_t>((phase - 0.5) + kRoundingBias));
}

// The oscillator increment, in table entries per sample, of a pitch in semitones
// (pitch 0 plays one table entry per sample).
inline float PitchIncrement(double semitones) {
    return static_cast<float>(ExactPow(2.0, semitones * kOctavesPerSemitone));
}

// Semitones oscillator 2 plays above oscillator 1: its finetune and detune settings.
inline double Osc2Semitones(const SynthSettings& s) {
    return s.osc2Finetune * static_cast<double>(kFinetuneStep) + s.osc2Detune;
}

}  // namespace velvane
