// Note start, envelope restart and release, and the two per-sample envelope steps.
#include <algorithm>
#include <bit>
#include <cmath>

#include "exact_math/exact_math.h"
#include "synth_voice.h"

namespace velvane {
namespace {

// 0.0039062, slightly below 1/256: sustain levels and gains per setting step, so a
// setting of 256 gives 0.99998719, never unity.
constexpr float kLevelStep = std::bit_cast<float>(0x3B7FFF29u);
// 0.0038962: semitones per finetune step.
constexpr float kFinetuneStep = std::bit_cast<float>(0x3B7F5764u);
// 1/64: velocity per step; velocities from 64 up play at full level.
constexpr float kVelocityStep = 0.015625f;
constexpr int32_t kFullVelocity = 65;
// 1/32: the fast release covers its starting level in 32 samples; also its rate when
// it starts from a level of 0.
constexpr float kFastReleaseFraction = 0.03125f;
// 0.00001 (stored 9.99999975e-6): slowest release, level per sample.
constexpr float kReleaseRateFloor = std::bit_cast<float>(0x3727C5ACu);
// 0.000005 (stored 4.99999987e-6): filter-LFO radians per update per speed step.
constexpr float kLfoSpeedStep = std::bit_cast<float>(0x36A7C5ACu);
// 1/12 as a double: semitones to octaves.
constexpr double kOctavesPerSemitone = std::bit_cast<double>(0x3FB5555555555555ull);
// Samples in one minute at 44100 samples per second.
constexpr int32_t kSamplesPerMinute = 2646000;
// Arpeggio steps per beat.
constexpr int32_t kArpStepsPerBeat = 4;

// Moves one envelope into fast release: 32 samples down from the current level.
void BeginFastRelease(int32_t& stage, float level, float& rate) {
    stage = kFastRelease;
    const double r = level * static_cast<double>(kFastReleaseFraction);
    rate = r <= 0.0 ? kFastReleaseFraction : static_cast<float>(r);
}

// The restart rule shared by both envelopes.
void RestartEnvelope(int32_t& stage, float level, float& rate, int32_t attack, bool force) {
    if (stage == kIdle) {
        stage = kAttack;
        rate = static_cast<float>(1.0 / Duration(attack));
    } else if (stage <= kSustain || force) {
        BeginFastRelease(stage, level, rate);
    }
}

}  // namespace

void SynthVoice::SetLfoSpeed(int32_t speed) {
    lfoSpeed = static_cast<float>(speed * static_cast<double>(kLfoSpeedStep));
}

void SynthVoice::NoteStart(int32_t note, const SynthSettings* synthSettings, int32_t velocity) {
    settings = synthSettings;
    const SynthSettings& s = *settings;
    SetLfoSpeed(s.vcfLfoSpeed);
    baseNote = note + 6;

    arpMode = s.arpMode;
    arpCounter = 0;
    const int64_t samplesPerStep = int64_t{kArpStepsPerBeat} * s.arpBpm;
    arpPeriod = samplesPerStep > 0 ? static_cast<int32_t>(kSamplesPerMinute / samplesPerStep)
                                   : kSamplesPerMinute;
    arpStep = 1;

    const double mix = s.oscMix * static_cast<double>(kLevelStep);
    const double velocityFactor =
        velocity < kFullVelocity ? velocity * static_cast<double>(kVelocityStep) : 1.0;
    osc1Gain = static_cast<float>(s.volume * (1.0 - mix) * velocityFactor * kLevelStep);
    osc2Gain = static_cast<float>(s.volume * mix * velocityFactor * kLevelStep);

    const float pitch = static_cast<float>(s.synthFinetune * static_cast<double>(kFinetuneStep) +
                                           s.synthDetune + baseNote);
    osc1Target = static_cast<float>(ExactPow(2.0, pitch * kOctavesPerSemitone));
    osc2Target = static_cast<float>(
        ExactPow(2.0, (s.osc2Finetune * static_cast<double>(kFinetuneStep) + s.osc2Detune + pitch) *
                          kOctavesPerSemitone));

    EnvelopeRestart(true);

    // A voice's very first note gets a response right away instead of playing its first
    // 64 samples through all-zero coefficients (silence, then a click). It is what the
    // regular update would design for a fresh voice: LFO phase 0, filter envelope 0.
    if (!filterDesigned) {
        filterDesigned =
            filter.SetResponse(s.vcfType, std::clamp(s.vcfCutoff, 1, 240), s.vcfResonance);
    }
}

void SynthVoice::EnvelopeRestart(bool force) {
    const SynthSettings& s = *settings;
    envModAmount = static_cast<float>(s.vcfEnvMod);
    baseCutoff = static_cast<float>(s.vcfCutoff);
    ampSustainLevel = static_cast<float>(s.vcaSustain * static_cast<double>(kLevelStep));
    filterEnvSustainLevel = static_cast<float>(s.vcfSustain * static_cast<double>(kLevelStep));
    RestartEnvelope(ampStage, ampLevel, ampRate, s.vcaAttack, force);
    RestartEnvelope(filterEnvStage, filterEnvLevel, filterEnvRate, s.vcfAttack, force);
}

void SynthVoice::NoteRelease() {
    if (ampStage == kIdle) return;
    const SynthSettings& s = *settings;
    ampStage = kRelease;
    filterEnvStage = kRelease;
    ampRate = static_cast<float>(ampLevel / Duration(s.vcaRelease));
    filterEnvRate = static_cast<float>(filterEnvLevel / Duration(s.vcfRelease));
    // Keeps a release from (nearly) zero from stalling.
    if (ampRate < kReleaseRateFloor) ampRate = kReleaseRateFloor;
    if (filterEnvRate < kReleaseRateFloor) filterEnvRate = kReleaseRateFloor;
    if (s.vcaSustain == 0) ampStage = kIdle;
}

}  // namespace velvane
