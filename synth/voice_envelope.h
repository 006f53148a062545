// An envelope of a voice: a level that rises in the attack, falls in the decay to the
// sustain level, holds, and falls to 0 in the release. The amplitude envelope and the
// filter envelope are two of these that follow different settings; they differ in one
// rule only, whether a sustain setting of 0 silences the note (EnvelopeSettings).
//
// Level and rate are stored as float; the level lives with the voice's other per-sample
// values (its lane) and is passed in. Each step computes the new level in double and
// rounds it once when stored, and the comparison that ends a stage looks at the
// unrounded double. The step is inline so that the sample loop keeps the level in
// registers.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>

#include "synth_settings.h"

namespace velvane {

// Envelope stages; the restart rule compares stage numbers, so the numbering matters.
enum EnvelopeStage : int32_t {
    kIdle = 0,
    kAttack = 1,
    kDecay = 2,
    kSustain = 3,
    kRelease = 4,
    kFastRelease = 5,
};

// The integer times the settings are divisors. Inside their ranges they are at least
// 32; a value from outside is kept from dividing by zero or below.
inline double Duration(int32_t samples) { return std::max(samples, 1); }

// The settings one envelope follows, as fields of the shared settings record.
struct EnvelopeSettings {
    int32_t SynthSettings::*attack;   // samples
    int32_t SynthSettings::*decay;    // samples
    int32_t SynthSettings::*sustain;  // 0..256
    int32_t SynthSettings::*release;  // samples
    // With a sustain setting of 0, the end of the decay and the release of the note
    // leave the envelope idle at once (the amplitude envelope: the voice falls silent).
    bool idleWithoutSustain;
};

inline constexpr EnvelopeSettings kAmpEnvelopeSettings = {
    &SynthSettings::vcaAttack, &SynthSettings::vcaDecay, &SynthSettings::vcaSustain,
    &SynthSettings::vcaRelease, true};
inline constexpr EnvelopeSettings kFilterEnvelopeSettings = {
    &SynthSettings::vcfAttack, &SynthSettings::vcfDecay, &SynthSettings::vcfSustain,
    &SynthSettings::vcfRelease, false};

// An envelope's stage as the sample loop carries it. The stages differ only in the
// direction of the step and the level that ends them: the loop subtracts fall every
// sample (minus the rate rising, since x - (-r) is x + r; the rate falling; +0 holding,
// since x - (+0) is x, also for -0), and the stage ends in a sample whose new level before
// its rounding, times sign, is above bound.
struct LaneStage {
    float fall = 0.0f;  // holding
    float sign = 1.0f;  // +1 rising or holding, -1 falling
    float bound = std::numeric_limits<float>::infinity();
};

struct Envelope {
    int32_t stage = kIdle;
    float rate = 0.0f;  // level per sample
    float sustainLevel = 0.0f;

    // One sample: the level moves by the rate, and a level past the stage's end moves
    // the stage on. Returns false, changing nothing, in any stage but attack to fast
    // release.
    bool Step(float& level, const SynthSettings& s, const EnvelopeSettings& e);

    // A new note, or an arpeggio step (force false): takes the sustain level from the
    // settings; an idle envelope starts its attack, and one in attack, decay or sustain
    // (or any, when forced) moves into fast release, whose end starts the attack.
    void Restart(float level, const SynthSettings& s, const EnvelopeSettings& e, bool force);

    // The note's release: from the current level to 0 in the release time.
    void Release(float level, const SynthSettings& s, const EnvelopeSettings& e);

    // Fast release: 32 samples down from the current level.
    void BeginFastRelease(float level);
    // The stage as the sample loop carries it: idle and sustain hold, and a stage outside
    // idle to fast release, whose step changes nothing, ends in every sample (its bound
    // is NaN), so that the loop leaves every one of its samples to Step.
    LaneStage InLane() const {
        switch (stage) {
            case kIdle:
            case kSustain: return {};
            case kAttack: return {-rate, 1.0f, 1.0f};          // ends above 1.0
            case kDecay: return {rate, -1.0f, -sustainLevel};  // ends below the sustain level
            case kRelease:
            case kFastRelease: return {rate, -1.0f, 0.0f};  // ends below 0
            default: return {0.0f, 1.0f, std::numeric_limits<float>::quiet_NaN()};
        }
    }
};

inline bool Envelope::Step(float& level, const SynthSettings& s, const EnvelopeSettings& e) {
    switch (stage) {
        case kAttack: {
            const double next = static_cast<double>(level) + rate;
            level = static_cast<float>(next);  // the overshoot above 1.0 is kept
            if (next > 1.0) {
                stage = kDecay;
                rate = static_cast<float>((1.0 - sustainLevel) / Duration(s.*e.decay));
            }
            return true;
        }
        case kDecay: {
            const double next = static_cast<double>(level) - rate;
            if (next < sustainLevel) {
                level = sustainLevel;
                stage = e.idleWithoutSustain && s.*e.sustain == 0 ? kIdle : kSustain;
            } else {
                level = static_cast<float>(next);
            }
            return true;
        }
        case kSustain: return true;
        case kRelease:
        case kFastRelease: {
            const double next = static_cast<double>(level) - rate;
            if (next < 0.0) {
                level = 0.0f;
                if (stage == kRelease) {
                    stage = kIdle;
                } else {
                    stage = kAttack;
                    rate = static_cast<float>(1.0 / Duration(s.*e.attack));
                }
            } else {
                level = static_cast<float>(next);
            }
            return true;
        }
        default: return false;
    }
}

}  // namespace velvane
