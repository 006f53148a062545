// One voice of the synthesizer: two wavetable oscillators, the filter, two envelopes,
// the arpeggiator, glide and the per-track commands. The machine holds 32 of them,
// one per pattern track; each reads the machine's shared settings through one pointer.
//
// Signal state is stored as float; every update is computed in double and rounded
// once when stored, and a comparison that follows an update looks at the unrounded
// double.
#pragma once

#include <cstdint>

#include "arp_patterns.h"
#include "synth_settings.h"
#include "voice_filter.h"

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

// Pattern commands the voice carries out itself.
enum VoiceCommand : int32_t {
    kPitchSlideUp = 0x01,
    kPitchSlideDown = 0x02,
    kVibrato = 0x04,
    kNoteCut = 0x0E,
    kCutoffSlideUp = 0x11,
    kCutoffSlideDown = 0x12,
};

// Samples between two filter updates, minus one: a new response every 65th sample.
inline constexpr int16_t kFilterUpdateInterval = 64;

class SynthVoice {
public:
    SynthVoice();
    virtual ~SynthVoice() = default;

    // --- per sample (synth_voice.cpp) ---
    // Adds this voice's next sample to left[n] and right[n].
    void RenderSample(float* left, float* right, int32_t n);
    // RenderSample for n = 0 .. sampleCount - 1, the voice's whole block.
    void RenderSamples(float* left, float* right, int32_t sampleCount);
    // Everything of a sample but the output addition: the voice's contribution, left
    // in double until it is added to the host's buffers.
    double NextSample();

    // --- envelopes, note start and release (voice_envelopes.cpp) ---
    void NoteStart(int32_t note, const SynthSettings* synthSettings, int32_t velocity);
    void EnvelopeRestart(bool force);
    void NoteRelease();
    float AmpEnvelopeStep();
    void FilterEnvelopeStep();
    void SetLfoSpeed(int32_t speed);

    // --- arpeggiator, glide and per-track commands (voice_commands.cpp) ---
    void SetCommand(int32_t newCommand, int32_t value);
    void BlockUpdate();
    // Counts the sample; on every (arpPeriod + 1)-th one, takes the step.
    void ArpeggioStep() {
        ++arpCounter;
        if (arpCounter > arpPeriod) TakeArpeggioStep();
    }
    void TakeArpeggioStep();
    void VibratoStep();
    void VibratoOn(int32_t depth, int32_t speed);
    void VibratoOff();
    void GlideStep();

    // --- the filter's slow cadence (voice_filter_update.cpp) ---
    // New LFO phase and cutoff, then a new filter response; every 65th sample.
    void FilterUpdate();

    // Table index of a phase: (phase - 0.5) rounded half to even, without touching the
    // rounding mode.
    static int32_t TableIndex(float phase);
    // The phases just advanced, wrapped once and brought into [0, 2048); sync is the
    // shared osc2Sync setting. Phases already inside the cycle come back untouched.
    static void WrapPhases(float& phase1, float& phase2, int32_t sync);

    int32_t ampStage = kIdle;  // 0: silent, skipped by Render
    int32_t cutCountdown = 0;  // samples left before an armed note cut
    bool cutPending = false;   // a note cut is armed
    VoiceFilter filter;
    float oscSample = 0.0f;                           // the mixed oscillators, the filter's input
    float lfoSpeed = 0.0f;                            // radians per filter update
    float lfoPhase = 0.0f;                            // radians
    int16_t filterCountdown = kFilterUpdateInterval;  // sounding samples to the next update
    int32_t command = 0;                              // the track's current command
    int32_t commandValue = 0;
    float osc1Target = 0.0f;  // table entries per sample
    float osc2Target = 0.0f;
    float osc1Speed = 0.0f;  // table entries per sample; only GlideStep moves them
    float osc2Speed = 0.0f;
    float osc1Phase = 0.0f;  // table entries, [0, 2048)
    float osc2Phase = 0.0f;
    float vibratoOffset = 0.0f;  // table entries per sample, added while vibratoOn
    float vibratoPhase = 0.0f;   // radians
    float vibratoSpeed = 0.0f;   // radians per Render call
    float vibratoDepth = 0.0f;   // table entries per sample
    int32_t arpCounter = 0;      // sounding samples since the last step
    int32_t arpPeriod = 0;       // samples per step, minus one
    int32_t baseNote = 0;        // pitch number before arpeggio offsets
    int32_t arpMode = 0;         // the "Arpeggiator" setting captured at note start
    uint8_t arpStep = 0;         // pattern entry the next step plays
    int8_t arpTables[kArpPatternCount][kArpPatternLength];
    float ampLevel = 0.0f;
    float ampRate = 0.0f;  // level per sample
    float ampSustainLevel = 0.0f;
    bool vibratoOn = false;
    float osc1Gain = 0.0f;
    float osc2Gain = 0.0f;
    float filterEnvLevel = 0.0f;
    float filterEnvRate = 0.0f;  // level per sample
    float filterEnvSustainLevel = 0.0f;
    int32_t filterEnvStage = kIdle;
    float envModAmount = 0.0f;                // cutoff indices at filter-envelope level 1
    float baseCutoff = 0.0f;                  // cutoff index before envelope and LFO
    const SynthSettings* settings = nullptr;  // the machine's; set at the first note

    // Whether the filter has ever designed a response; until it has, the first note
    // start designs one so that a voice's very first samples are not silent.
    bool filterDesigned = false;
};

}  // namespace velvane

#include "voice_envelope_steps.h"
