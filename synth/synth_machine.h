// The Velvane machine: 32 voices over the five shared wavetables and one settings record,
// driven by the host through the Machine table.
#pragma once

#include <cstdint>

#include "interface/contract.h"
#include "interface/plugin_machine.h"
#include "lanes/lane_rows.h"
#include "synth_parameters.h"
#include "synth_settings.h"
#include "synth_voice.h"
#include "voice_paths.h"
#include "wave_tables.h"

namespace velvane {

inline constexpr int32_t kVoiceCount = machines::kMaxTracks;  // one voice per track
// Every pattern note starts at this velocity.
inline constexpr int32_t kRowVelocity = 60;

// Machine-level pattern commands, which change the shared settings.
enum MachineCommand : int32_t {
    kChangeSustain = 0x06,
    kChangeEnvMod = 0x07,
    kChangeCutoff = 0x08,
    kChangeResonance = 0x09,
    kChangeVolume = 0x0A,
    kChangeAttack = 0x0B,
    kDetuneOsc2 = 0x0C,
    kDetuneSynth = 0x0D,
    kChangeGlide = 0x0E,
};

class SynthMachine final : public machines::PluginMachine<SynthMachine> {
public:
    // A new machine (PluginMachine::New) with the settings of the defaults, or null.
    static SynthMachine* Create();

    void Reserved1() override {}
    void Reserved2() override {}
    void ParameterChanged(int32_t index, int32_t value) override;
    void Render(float* left, float* right, int32_t sampleCount, int32_t trackCount) override;
    void StopAll() override;
    void ShowCommand() override;
    bool FormatValue(char* text, int32_t index, int32_t value) override;
    void PatternRow(int32_t track, int32_t note, int32_t unused, int32_t command,
                    int32_t value) override;

    // Rebuilds every field of settings from parameterValues.
    void RebuildSettings();
    // The shared-settings part of a pattern row's command.
    void ApplyMachineCommand(int32_t command, int32_t value);

    SynthVoice voices[kVoiceCount];
    // The voices' lanes: voice i's per-sample values in column i.
    LaneRows lanes{};
    SynthSettings settings;
    // How Render renders the sounding voices: the fastest path unless a test or a
    // benchmark picks another.
    VoicePath path = FastestVoicePath();

private:
    friend PluginMachine;
    SynthMachine() {
        for (int32_t i = 0; i < kVoiceCount; ++i) {
            voices[i].TakeLane(lanes, i);
            voices[i].StoreEnvelopeStages();
        }
    }
    ~SynthMachine() = default;

    static_assert(LaneRows::kWidth == kVoiceCount);
};

}  // namespace velvane
