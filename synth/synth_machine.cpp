#include "synth_machine.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <limits>

#include "value_texts.h"

namespace velvane {
namespace {

// Results of the commands' arithmetic, brought into the 32-bit range so that no value
// the host sends can overflow; inside the declared ranges nothing is ever limited.
int32_t Saturate(int64_t value) {
    return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

int32_t TruncateToInt32(double value) {
    if (!(value > -2147483649.0)) return std::numeric_limits<int32_t>::min();
    if (!(value < 2147483648.0)) return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(value);
}

// The double nearest 72 / 255.96: command 0x0D maps 0..255 onto -36..35 semitones.
constexpr double kDetuneSlope = std::bit_cast<double>(0x3FD200B8594B4073ull);

constexpr const char* kHelpCaption = "Morvex Velvane";
constexpr int kHelpBufferSize = 2048;

}  // namespace

SynthMachine* SynthMachine::Create() {
    SynthMachine* machine = New(SynthDescriptor());
    if (machine) machine->RebuildSettings();
    return machine;
}

void SynthMachine::ParameterChanged(int32_t index, int32_t value) {
    if (index < 0 || index >= kParameterCount) return;
    parameterValues[index] = value;
    RebuildSettings();
}

void SynthMachine::RebuildSettings() {
    for (const ParameterRow& row : ParameterTable()) {
        row.feed.Write(settings, parameterValues[row.index]);
    }
}

void SynthMachine::ApplyMachineCommand(int32_t command, int32_t value) {
    SynthSettings& s = settings;
    switch (command) {
        case kChangeSustain: s.vcaSustain = value; break;
        case kChangeEnvMod: s.vcfEnvMod = Saturate(int64_t{value} - 128); break;
        case kChangeCutoff: s.vcfCutoff = value / 2; break;  // truncates toward zero
        case kChangeResonance: s.vcfResonance = value / 2; break;
        case kChangeVolume: s.volume = value / 2; break;
        case kChangeAttack: s.vcaAttack = Saturate(int64_t{value} * 975 + 32); break;
        case kDetuneOsc2: s.osc2Finetune = value; break;  // the fine tune, not the detune
        case kDetuneSynth:
            s.synthDetune = TruncateToInt32(static_cast<double>(value) * kDetuneSlope - 36.0);
            break;
        case kChangeGlide:
            // Also undoes a sustain change by 0x06; the halving comes before the float.
            s.vcaSustain = parameterValues[kVcaSustain];
            s.glide = static_cast<float>(value / 2);
            break;
        default: break;
    }
}

void SynthMachine::PatternRow(int32_t track, int32_t note, int32_t, int32_t command,
                              int32_t value) {
    if (track < 0 || track >= kVoiceCount) return;
    SynthVoice& voice = voices[track];
    voice.SetCommand(command, value);
    ApplyMachineCommand(command, value);
    // The command comes first, so a note on the same row already hears it.
    if (note >= 0 && note < machines::kReleaseNote) {
        voice.NoteStart(note - 24, &settings, kRowVelocity);
    } else if (note == machines::kReleaseNote) {
        voice.NoteRelease();
    }
}

void SynthMachine::Render(float* left, float* right, int32_t sampleCount, int32_t trackCount) {
    if (trackCount < 1) return;
    const int32_t voiceCount = std::min(trackCount, kVoiceCount);
    // The voices share nothing but the output, so every block update can come before
    // the samples; every path keeps the order in which the voices add their samples.
    SynthVoice* sounding[kVoiceCount];
    int32_t soundingCount = 0;
    for (int32_t i = 0; i < voiceCount; ++i) {
        SynthVoice& voice = voices[i];
        if (voice.ampEnvelope.stage == kIdle) continue;
        voice.BlockUpdate();
        // Tested inside BlockUpdate before this subtraction: a cut falls on the first
        // block that begins with the countdown at or below 0.
        if (voice.cutPending) {
            voice.cutCountdown = Saturate(int64_t{voice.cutCountdown} - sampleCount);
        }
        sounding[soundingCount++] = &voice;  // also when the update just silenced it
    }
    RenderVoices(path, sounding, soundingCount, left, right, sampleCount);
}

void SynthMachine::StopAll() {
    // Every voice, also those beyond the track count last rendered.
    for (SynthVoice& voice : voices) voice.NoteRelease();
}

void SynthMachine::ShowCommand() {
    if (!host) return;
    char text[kHelpBufferSize];
    std::snprintf(text, sizeof text, "%s%s%s%s%s%s%s%s%s%s", "Pattern commands\n",
                  "\n06xx Change sustain", "\n07xx Change env modulation",
                  "\n08xx Change cuttoff frequency ", "\n09xx Change resonance",
                  "\n0Axx Change volume", "\n0Bxx Change attack", "\n0Cxx Detune Osc2",
                  "\n0Dxx Detune whole Synth", "\n0Exx Change Glide RealTime");
    host->ShowMessage(text, kHelpCaption, 0);
}

bool SynthMachine::FormatValue(char* text, int32_t index, int32_t value) {
    return FormatParameterValue(text, index, value);
}

}  // namespace velvane
