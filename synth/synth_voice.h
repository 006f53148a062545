// One voice of the synthesizer: two wavetable oscillators, the filter, two envelopes,
// the arpeggiator, vibrato, glide and the per-track commands. The machine holds 32 of
// them, one per pattern track; each reads the machine's shared settings through one
// pointer.
//
// The values every sample changes, and those the sample loop reads with them, live in the
// machine's lane rows at the voice's slot (its lane); the voice keeps the slow state.
// Signal state is stored as float; every update is computed in double and rounded
// once when stored, and a comparison that follows an update looks at the unrounded
// double.
#pragma once

#include <bit>
#include <cstdint>

#include "arpeggiator.h"
#include "lanes/lane_rows.h"
#include "synth_settings.h"
#include "voice_envelope.h"
#include "voice_filter.h"
#include "voice_vibrato.h"

namespace velvane {

// Pattern commands the voice carries out itself.
enum VoiceCommand : int32_t {
    kPitchSlideUp = 0x01,
    kPitchSlideDown = 0x02,
    kVibrato = 0x04,
    kNoteCut = 0x0E,
    kCutoffSlideUp = 0x11,
    kCutoffSlideDown = 0x12,
};

// The filter countdown's value after an update. It runs down by one a sounding sample,
// and the sample that finds it at 0 updates: a new response every 65th sample.
inline constexpr int16_t kFilterCountdownStart = 64;

class SynthVoice {
public:
    SynthVoice() = default;
    virtual ~SynthVoice() = default;

    // --- the voice's lane (lanes/lane_rows.h) ---
    // The voice's value of a row; the voice reaches its lane only through these two.
    float& Lane(LaneRow row) { return lane_[row * LaneRows::kWidth]; }
    float Lane(LaneRow row) const { return lane_[row * LaneRows::kWidth]; }
    // The voice's lane becomes column slot of rows, and has no vibrato.
    void TakeLane(LaneRows& rows, int32_t slot) {
        lane_ = &rows.at[0][slot];
        Lane(kVibratoRow) = kNoVibrato;
    }
    FilterResponse Response() const {
        return {Lane(kA1Row), Lane(kA2Row), Lane(kB0Row), Lane(kB1Row), Lane(kB2Row)};
    }
    // Both envelopes' stages into the lane, as the sample loop carries them (LaneStage).
    // Whatever changes an envelope's stage, rate or sustain level outside the sample
    // loop calls this after.
    void StoreEnvelopeStages() {
        StoreStage(kFilterFallRow, filterEnvelope.InLane());
        StoreStage(kAmpFallRow, ampEnvelope.InLane());
    }
    // Designs the filter's response into the lane (VoiceFilter::SetResponse).
    bool DesignFilter(int32_t type, int32_t cutoff, int32_t resonance);

    // --- a voice alone in a short call (synth_voice.cpp) ---
    // Adds the voice's next sampleCount samples to left[n] and right[n], n from 0: the
    // sample loop's steps one voice at a time, for calls too short to take a lane
    // (kLoneLaneBreakEven, lanes/lockstep_voices.h).
    void RenderSamples(float* left, float* right, int32_t sampleCount);
    // Everything of a sample but the output addition: the voice's contribution, left
    // in double until it is added to the host's buffers.
    double NextSample();

    // --- the steps the sample loop leaves to the voice ---
    // The amplitude envelope's step; the gain it gives the sample (0 when idle).
    // A step that ends a stage stores the next one in the lane.
    float AmpEnvelopeStep() {
        float& level = Lane(kAmpLevelRow);
        const int32_t stage = ampEnvelope.stage;
        const bool sounding = ampEnvelope.Step(level, *settings, kAmpEnvelopeSettings);
        if (ampEnvelope.stage != stage) StoreStage(kAmpFallRow, ampEnvelope.InLane());
        return sounding ? level : 0.0f;
    }
    void FilterEnvelopeStep() {
        const int32_t stage = filterEnvelope.stage;
        filterEnvelope.Step(Lane(kFilterLevelRow), *settings, kFilterEnvelopeSettings);
        if (filterEnvelope.stage != stage) StoreStage(kFilterFallRow, filterEnvelope.InLane());
    }
    // Counts the sample; on every (period + 1)-th one, takes the step.
    void ArpeggioStep() {
        if (arpeggio.Count()) TakeArpeggioStep();
    }

    // --- note start and pitch, release (voice_note_start.cpp) ---
    void NoteStart(int32_t note, const SynthSettings* synthSettings, int32_t velocity);
    // An arpeggio step: the envelopes restart and the oscillators take the step's pitch.
    void TakeArpeggioStep();
    void EnvelopeRestart(bool force);
    void NoteRelease();
    void SetLfoSpeed(int32_t speed);

    // --- per-track commands and the per-block movements (voice_commands.cpp) ---
    void SetCommand(int32_t newCommand, int32_t value);
    // BlockUpdate's work: vibrato, the command's movement, glide.
    void BlockMoves();
    // Once per Render call, before the samples: vibrato, slides, note cut, glide. Most
    // voices have none of them to do and return at once.
    void BlockUpdate() {
        if (vibrato.on || MovesPerBlock(command) || !SpeedsAtTargets()) BlockMoves();
    }
    void GlideStep();
    // Whether both increments hold their targets' very bits: the glide then gives each
    // its target back whatever its step, also a quiet NaN, which the arithmetic passes
    // through unchanged (and no arithmetic makes a signalling one).
    bool SpeedsAtTargets() const {
        const auto bits = [](float x) { return std::bit_cast<uint32_t>(x); };
        return ((bits(Lane(kOsc1SpeedRow)) ^ bits(osc1Target)) |
                (bits(Lane(kOsc2SpeedRow)) ^ bits(osc2Target))) == 0;
    }

    // --- the filter's slow cadence (voice_filter_update.cpp) ---
    // New LFO phase and cutoff, then a new filter response; every 65th sample.
    void FilterUpdate();

    // Table index of a phase: (phase - 0.5) rounded half to even, without touching the
    // rounding mode.
    static int32_t TableIndex(float phase);
    // The phases just advanced, wrapped once and brought into [0, 2048); sync is the
    // shared osc2Sync setting. Phases already inside the cycle come back untouched.
    static void WrapPhases(float& phase1, float& phase2, int32_t sync);
    // The commands that move something in every block update.
    static bool MovesPerBlock(int32_t command) {
        // One bit a command: every voice takes this test in every call.
        constexpr uint32_t kMoving = 1u << kPitchSlideUp | 1u << kPitchSlideDown | 1u << kNoteCut |
                                     1u << kCutoffSlideUp | 1u << kCutoffSlideDown;
        const auto bit = static_cast<uint32_t>(command);
        return bit < 32 && (kMoving >> bit & 1) != 0;
    }

    const SynthSettings* settings = nullptr;  // the machine's; set at the first note

    // The oscillators; their phases, gains and speeds (table entries per sample, which
    // only GlideStep moves) are in the lane.
    float osc1Target = 0.0f;  // table entries per sample, where glide takes the speeds
    float osc2Target = 0.0f;
    Vibrato vibrato;
    Arpeggiator arpeggio;

    Envelope ampEnvelope;  // stage kIdle: the voice is silent, and Render skips it
    Envelope filterEnvelope;

    // The filter's design and its slow cadence; its response and history are in the lane.
    VoiceFilter filter;
    int16_t filterCountdown = kFilterCountdownStart;  // sounding samples to the next update
    float lfoSpeed = 0.0f;                            // radians per filter update
    float lfoPhase = 0.0f;                            // radians
    float envModAmount = 0.0f;                        // cutoff indices at filter-envelope level 1
    float baseCutoff = 0.0f;                          // cutoff index before envelope and LFO
    // Whether the filter has ever designed a response; until it has, the first note
    // start designs one so that a voice's very first samples are not silent.
    bool filterDesigned = false;

    // The track's current command.
    int32_t command = 0;
    int32_t commandValue = 0;
    int32_t cutCountdown = 0;  // samples left before an armed note cut
    bool cutPending = false;   // a note cut is armed

private:
    // A stage's three numbers into the rows from fallRow on.
    void StoreStage(LaneRow fallRow, const LaneStage& stage) {
        Lane(fallRow) = stage.fall;
        Lane(static_cast<LaneRow>(fallRow + 1)) = stage.sign;
        Lane(static_cast<LaneRow>(fallRow + 2)) = stage.bound;
    }

    float* lane_ = nullptr;  // the voice's value of row 0; row r's is kWidth * r on
};

}  // namespace velvane
