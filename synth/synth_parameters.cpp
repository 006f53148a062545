/*
 * Describes the synth to the host as constant data: a record with range and default for each
 * parameter, a table of pointers to them, and the plugin descriptor that carries the table. Param
 * builds the records, kParameters puts them in index order, and SynthDescriptor hands out the
 * finished whole, from which SynthMachine::Create gets its parameter values. Pattern commands
 * write into the same settings without a check against these ranges, so a changed range may need a
 * change in ApplyMachineCommand too.
 */
#include "synth_parameters.h"

namespace velvane {
namespace {

using machines::kParameterFlags;
using machines::ParameterDescriptor;

// Constant-initialised records: loading the library runs no code of ours.
constexpr ParameterDescriptor Param(const char* name, int32_t minValue, int32_t maxValue,
                                    int32_t defaultValue, const char* description = nullptr) {
    // Only the pointers are stored, so both texts must have static storage, as literals do.
    // Without a description the name serves as both.
    return {name,        description ? description : name, minValue, maxValue, kParameterFlags,
            defaultValue};
}

// The value goes unchanged to SharedWaveTables().Table, so 0..4 must match the five shared tables.
constinit const ParameterDescriptor kOsc1WaveParam = Param("OSC1 Wave", 0, 4, 1);
constinit const ParameterDescriptor kOsc2WaveParam = Param("OSC2 Wave", 0, 4, 1);
constinit const ParameterDescriptor kOsc2DetuneParam = Param("OSC2 Detune", -36, 36, 0);
constinit const ParameterDescriptor kOsc2FinetuneParam = Param("OSC2 Finetune", 0, 256, 27);
constinit const ParameterDescriptor kOsc2SyncParam = Param("OSC2 Sync", 0, 1, 0);
// Command 0x0B sets value * 975 + 32: 0 gives the minimum 32 and 255 gives 248657, still below
// 250000.
constinit const ParameterDescriptor kVcaAttackParam = Param("VCA Attack", 32, 250000, 32);
constinit const ParameterDescriptor kVcaDecayParam = Param("VCA Decay", 32, 250000, 6341);
constinit const ParameterDescriptor kVcaSustainParam =
    Param("VCA Sustain", 0, 256, 0, "VCA Sustain level");
constinit const ParameterDescriptor kVcaReleaseParam = Param("VCA Release", 32, 250000, 2630);
constinit const ParameterDescriptor kVcfAttackParam = Param("VCF Attack", 32, 250000, 589);
constinit const ParameterDescriptor kVcfDecayParam = Param("VCF Decay", 32, 250000, 2630);
constinit const ParameterDescriptor kVcfSustainParam =
    Param("VCF Sustain", 0, 256, 0, "VCF Sustain level");
constinit const ParameterDescriptor kVcfReleaseParam = Param("VCF Release", 32, 250000, 2630);
constinit const ParameterDescriptor kVcfLfoSpeedParam = Param("VCF LFO Speed", 1, 65536, 32);
constinit const ParameterDescriptor kVcfLfoAmplitudeParam = Param("VCF LFO Amplitude", 0, 240, 0);
constinit const ParameterDescriptor kVcfCutoffParam = Param("VCF Cutoff", 0, 240, 120);
constinit const ParameterDescriptor kVcfResonanceParam = Param("VCF Resonance", 1, 240, 128);
constinit const ParameterDescriptor kVcfTypeParam = Param("VCF Type", 0, 9, 0);
// Command 0x07 subtracts 128, so 0..255 covers -128..127 of this range.
constinit const ParameterDescriptor kVcfEnvModParam = Param("VCF Envmod", -240, 240, 80);
constinit const ParameterDescriptor kOscMixParam = Param("OSC Mix", 0, 256, 128);
constinit const ParameterDescriptor kVolumeParam = Param("Volume", 0, 256, 128);
constinit const ParameterDescriptor kArpModeParam = Param("Arpeggiator", 0, 16, 0);
constinit const ParameterDescriptor kArpBpmParam = Param("Arp. BPM", 32, 1024, 125);
constinit const ParameterDescriptor kArpStepsParam = Param("Arp. Steps", 0, 16, 4);
constinit const ParameterDescriptor kSynthDetuneParam = Param("Synth Detune", -36, 36, 0);
// Command 0x0E halves its value as an integer, so 255 lands on the maximum 127.
constinit const ParameterDescriptor kGlideParam = Param("Glide", 0, 127, 0);
constinit const ParameterDescriptor kSynthFinetuneParam =
    Param("Finetune", -256, 256, 0, "Synth Finetune");

// A parameter's position here is its index and must agree with the kOsc1Wave... constants that
// index parameterValues. An entry too many fails to compile, but one too few leaves a null pointer
// at the end.
constinit const ParameterDescriptor* const kParameters[kParameterCount] = {
    &kOsc1WaveParam,     &kOsc2WaveParam,    &kOsc2DetuneParam,      &kOsc2FinetuneParam,
    &kOsc2SyncParam,     &kVcaAttackParam,   &kVcaDecayParam,        &kVcaSustainParam,
    &kVcaReleaseParam,   &kVcfAttackParam,   &kVcfDecayParam,        &kVcfSustainParam,
    &kVcfReleaseParam,   &kVcfLfoSpeedParam, &kVcfLfoAmplitudeParam, &kVcfCutoffParam,
    &kVcfResonanceParam, &kVcfTypeParam,     &kVcfEnvModParam,       &kOscMixParam,
    &kVolumeParam,       &kArpModeParam,     &kArpBpmParam,          &kArpStepsParam,
    &kSynthDetuneParam,  &kGlideParam,       &kSynthFinetuneParam,
};

// The fields are filled by position; the count must stay next to the table it measures.
constinit const machines::PluginDescriptor kDescriptor = {
    machines::kInterfaceVersion,
    machines::kKindGenerator,
    kParameterCount,
    kParameters,
    "Morvex Velvane(Old)",
    "Quelm",
    "Morvex and Pelkor",
    "Help",
    4,
};

}  // namespace

// The reference is to static data, so callers may keep it and must not free it.
const machines::PluginDescriptor& SynthDescriptor() { return kDescriptor; }

}  // namespace velvane
