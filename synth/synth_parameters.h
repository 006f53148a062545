// The synthesizer's parameter table and its descriptor.
#pragma once

#include <cstdint>

#include "interface/plugin_descriptor.h"

namespace velvane {

inline constexpr int32_t kParameterCount = 27;

// Parameter indices, in table order.
enum Parameter : int32_t {
    kOsc1Wave,
    kOsc2Wave,
    kOsc2Detune,
    kOsc2Finetune,
    kOsc2Sync,
    kVcaAttack,
    kVcaDecay,
    kVcaSustain,
    kVcaRelease,
    kVcfAttack,
    kVcfDecay,
    kVcfSustain,
    kVcfRelease,
    kVcfLfoSpeed,
    kVcfLfoAmplitude,
    kVcfCutoff,
    kVcfResonance,
    kVcfType,
    kVcfEnvMod,
    kOscMix,
    kVolume,
    kArpMode,
    kArpBpm,
    kArpSteps,
    kSynthDetune,
    kGlide,
    kSynthFinetune,
};

const machines::PluginDescriptor& SynthDescriptor();

}  // namespace velvane
