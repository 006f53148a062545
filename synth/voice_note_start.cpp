// Note start and the pitch of a note: gains, oscillator increments, envelope restart;
// the same pitch computation for each arpeggio step; and the note's release.
#include <algorithm>
#include <bit>

#include "synth_voice.h"
#include "tuning.h"

namespace velvane {
namespace {

// 1/64: velocity per step; velocities from 64 up play at full level.
constexpr float kVelocityStep = 0.015625f;
constexpr int32_t kFullVelocity = 65;
// 0.000005 (stored 4.99999987e-6): filter-LFO radians per update per speed step.
constexpr float kLfoSpeedStep = std::bit_cast<float>(0x36A7C5ACu);
// NoteStart's note n plays pitch n + 6 (pitch 0: one table entry per sample).
constexpr int32_t kPitchOfNoteZero = 6;

}  // namespace

void SynthVoice::SetLfoSpeed(int32_t speed) {
    lfoSpeed = static_cast<float>(speed * static_cast<double>(kLfoSpeedStep));
}

void SynthVoice::NoteStart(int32_t note, const SynthSettings* synthSettings, int32_t velocity) {
    settings = synthSettings;
    const SynthSettings& s = *settings;
    SetLfoSpeed(s.vcfLfoSpeed);
    const int32_t baseNote = note + kPitchOfNoteZero;
    arpeggio.Start(s, baseNote);

    const double mix = s.oscMix * static_cast<double>(kLevelStep);
    const double velocityFactor =
        velocity < kFullVelocity ? velocity * static_cast<double>(kVelocityStep) : 1.0;
    Lane(kOsc1GainRow) = static_cast<float>(s.volume * (1.0 - mix) * velocityFactor * kLevelStep);
    Lane(kOsc2GainRow) = static_cast<float>(s.volume * mix * velocityFactor * kLevelStep);

    // The synth finetune applies here only, not to the arpeggio's steps.
    const float pitch = static_cast<float>(s.synthFinetune * static_cast<double>(kFinetuneStep) +
                                           s.synthDetune + baseNote);
    osc1Target = PitchIncrement(pitch);
    osc2Target = PitchIncrement(Osc2Semitones(s) + pitch);

    EnvelopeRestart(true);

    // A voice's very first note gets a response right away instead of playing its first
    // 64 samples through all-zero coefficients (silence, then a click). It is what the
    // regular update would design for a fresh voice: LFO phase 0, filter envelope 0.
    if (!filterDesigned) {
        filterDesigned = DesignFilter(s.vcfType, std::clamp(s.vcfCutoff, 1, 240), s.vcfResonance);
    }
}

void SynthVoice::TakeArpeggioStep() {
    EnvelopeRestart(false);
    const SynthSettings& s = *settings;
    const ArpeggioPitches::Increments step = s.arpeggioPitches.Of(arpeggio.TakeStep(s), s);
    osc1Target = step.osc1;
    osc2Target = step.osc2;
}

void SynthVoice::EnvelopeRestart(bool force) {
    const SynthSettings& s = *settings;
    envModAmount = static_cast<float>(s.vcfEnvMod);
    baseCutoff = static_cast<float>(s.vcfCutoff);
    ampEnvelope.Restart(Lane(kAmpLevelRow), s, kAmpEnvelopeSettings, force);
    filterEnvelope.Restart(Lane(kFilterLevelRow), s, kFilterEnvelopeSettings, force);
    StoreEnvelopeStages();
}

void SynthVoice::NoteRelease() {
    if (ampEnvelope.stage == kIdle) return;
    const SynthSettings& s = *settings;
    ampEnvelope.Release(Lane(kAmpLevelRow), s, kAmpEnvelopeSettings);
    filterEnvelope.Release(Lane(kFilterLevelRow), s, kFilterEnvelopeSettings);
    StoreEnvelopeStages();
}

}  // namespace velvane
