// A voice under test on its own, reading the settings and wavetables of a real
// machine, and helpers to drive it sample by sample as Render would.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "synth/synth_machine.h"
#include "synth/voice_paths.h"

namespace velvane {

// Destroys an engine machine the way the host does.
struct MachineDeleter {
    void operator()(SynthMachine* machine) const { machine->Destroy(1); }
};
using EngineMachine = std::unique_ptr<SynthMachine, MachineDeleter>;

inline EngineMachine NewEngineMachine() { return EngineMachine(SynthMachine::Create()); }

class VoiceTest : public testing::Test {
protected:
    // The voice's lane is column 0 of rows of its own.
    VoiceTest() { voice.TakeLane(rows, 0); }
    // A new voice in place of the one under test.
    void NewVoice() {
        voice = SynthVoice();
        rows = LaneRows{};
        voice.TakeLane(rows, 0);
    }

    // Puts the voice in a steady sustain at full level with the filter update far away,
    // oscillator 1 alone in the mix: what a sample then shows is the oscillators' work.
    void HoldSounding() {
        voice.settings = &settings;
        voice.ampEnvelope.stage = kSustain;
        voice.Lane(kAmpLevelRow) = 1.0f;
        voice.ampEnvelope.sustainLevel = 1.0f;
        voice.filterEnvelope.stage = kIdle;
        voice.arpeggio.mode = 0;
        voice.filterCountdown = kFilterCountdownStart;
        voice.Lane(kOsc1GainRow) = 1.0f;
        voice.Lane(kOsc2GainRow) = 0.0f;
    }

    // Starts a note as PatternRow does for a row note of note + 24.
    void StartNote(int32_t note = 36) { voice.NoteStart(note, &settings, kRowVelocity); }

    // Runs sampleCount samples of the voice into the scratch buffers, which start at 0.
    void RenderSamples(int32_t sampleCount) {
        left.assign(static_cast<size_t>(sampleCount), 0.0f);
        right.assign(static_cast<size_t>(sampleCount), 0.0f);
        AddSamples(sampleCount);
    }
    // Adds the voice's next sampleCount samples to the scratch buffers as Render adds a
    // voice's, on the plain path: nothing while it is idle. The tests set envelope fields
    // directly, so the lane takes the stages from them first.
    void AddSamples(int32_t sampleCount) {
        if (voice.ampEnvelope.stage == kIdle) return;
        voice.StoreEnvelopeStages();
        SynthVoice* const voices[] = {&voice};
        RenderVoices(VoicePath::kPlain, voices, 1, left.data(), right.data(), sampleCount);
    }

    EngineMachine machine = NewEngineMachine();
    SynthSettings& settings = machine->settings;
    const WaveTables& tables = SharedWaveTables();
    LaneRows rows{};
    SynthVoice voice;
    std::vector<float> left;
    std::vector<float> right;
};

// A whole engine machine driven by rows and Render calls, as the host drives it.
class MachineTest : public testing::Test {
protected:
    void Set(int32_t index, int32_t value) { machine->ParameterChanged(index, value); }
    void Row(int32_t track, int32_t note, int32_t command = 0, int32_t value = 0) {
        machine->PatternRow(track, note, 0, command, value);
    }
    // One Render call into buffers that hold fill beforehand. A sampleCount below 1
    // still gets a few samples of buffer, to show that none of them is written.
    void Render(int32_t sampleCount, int32_t trackCount = kVoiceCount, float fill = 0.0f) {
        const auto length = static_cast<size_t>(sampleCount > 0 ? sampleCount : 4);
        left.assign(length, fill);
        right.assign(length, fill);
        machine->Render(left.data(), right.data(), sampleCount, trackCount);
    }
    SynthVoice& Voice(int32_t track) { return machine->voices[track]; }

    EngineMachine machine = NewEngineMachine();
    std::vector<float> left;
    std::vector<float> right;
};

// A row note above 120: no note is started or released.
inline constexpr int32_t kNoNote = 121;
// The row note that NoteStart receives as 36: pitch 42, the examples' note.
inline constexpr int32_t kMiddleNote = 60;

}  // namespace velvane
