// The patch the Velvane bundle's ports start with, for a player at a keyboard: the
// machine's own defaults let a held key die within 0.2 s (its amplitude sustain is 0)
// and a three-note chord clip. Only parameter values change; the machine's arithmetic
// is its own. The machine's defaults stay a factory preset ("Machine defaults").
#pragma once

#include <cstring>

#include "interface/plugin_descriptor.h"
#include "live/live_profile.h"
#include "profiles/machine_profiles.h"

namespace machine_lv2 {

inline constexpr live::ParameterStart kPlayablePatch[] = {
    {"VCA Sustain", 160},    // a held key holds at 62.5 % of its peak
    {"VCA Release", 13230},  // 0.3 s to silence after the key is let go
    {"Volume", 14},          // 7/64 of the machine's default: headroom for every voice
};

// A port's default: the playable patch's value, else what the live drivers start the
// machine with (its own default, or the profile's concert "Finetune").
inline int32_t BundleDefault(const machines::PluginDescriptor& descriptor, int32_t index) {
    for (const live::ParameterStart& start : kPlayablePatch) {
        if (std::strcmp(descriptor.parameters[index]->name, start.name) == 0) return start.value;
    }
    return live::LiveDefault(descriptor, profiles::MachineProfile(descriptor), index);
}

}  // namespace machine_lv2
