// The synthesizer's current settings, shared by all voices through one pointer.
// ParameterChanged rebuilds the whole record from the parameter values; the
// machine-level pattern commands change single fields until the next rebuild.
#pragma once

#include <bit>
#include <cstdint>

#include "arpeggio_pitches.h"

namespace velvane {

// 0.0039062, slightly below 1/256: the level of one step of the 0..256 settings
// (sustain levels, mix and volume), so a setting of 256 gives 0.99998719, never unity.
inline constexpr float kLevelStep = std::bit_cast<float>(0x3B7FFF29u);

struct SynthSettings {
    const int16_t* osc1Table = nullptr;  // first entry of oscillator 1's wavetable
    const int16_t* osc2Table = nullptr;  // first entry of oscillator 2's wavetable
    int32_t osc2Detune = 0;              // semitones
    int32_t osc2Finetune = 0;            // finetune steps
    int32_t osc2Sync = 0;                // hard sync of oscillator 2 to oscillator 1
    int32_t vcaAttack = 0;               // samples
    int32_t vcaDecay = 0;                // samples
    int32_t vcaSustain = 0;              // 0..256
    int32_t vcaRelease = 0;              // samples
    int32_t vcfAttack = 0;               // samples
    int32_t vcfDecay = 0;                // samples
    int32_t vcfSustain = 0;              // 0..256
    int32_t vcfRelease = 0;              // samples
    int32_t vcfLfoSpeed = 0;             // LFO speed steps
    int32_t vcfLfoAmplitude = 0;         // cutoff indices
    int32_t vcfCutoff = 0;               // cutoff index
    int32_t vcfResonance = 0;
    int32_t vcfType = 0;        // filter type 0..9
    int32_t vcfEnvMod = 0;      // cutoff indices at full filter-envelope level
    int32_t oscMix = 0;         // 0 (oscillator 1 only) .. 256 (oscillator 2 only)
    int32_t volume = 0;         // 0..256
    int32_t arpMode = 0;        // 0 off, 1..9 pattern
    int32_t arpBpm = 0;         // beats per minute, four steps per beat
    int32_t arpSteps = 0;       // pattern length in steps
    int32_t synthDetune = 0;    // semitones
    float glide = 0.0f;         // 0 (instant steps) .. 127 (barely moves)
    int32_t synthFinetune = 0;  // finetune steps

    // Derived from the tuning above as the arpeggio's steps ask for it; no setting.
    mutable ArpeggioPitches arpeggioPitches;
};

}  // namespace velvane
