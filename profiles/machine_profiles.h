// How the live drivers (the LV2 bundles, machine-host's play) play a machine from MIDI:
// the profile they hand the live library, chosen from the machine's descriptor.
//
// A generator is played as the synthesizer wants. It plays machine note n on
// oscillator 1 at
//     44100 / 2048 * 2^((n - 18 + finetune * 0.0038962) / 12) Hz
// (2048-entry tables; "Finetune" in steps of 0.0038962 semitones), and its default
// oscillator 2 sits 27 of its own fine-tune steps (0.105 semitones) above oscillator 1.
// MIDI note m is played as machine note m + 1, and a "Finetune" of 47 centres the two
// oscillators on concert pitch: MIDI 69 plays oscillator 1 at 438.70 Hz and oscillator 2
// at 441.37 Hz, whose geometric mean lies 0.13 cents above 440 Hz. Nothing of the
// synthesizer's arithmetic is touched: these are its own notes and its own parameter.
// The wheel sends its per-track vibrato command 04xy with speed y = 3: 3 * 0.0625
// radians per Render call, about 5.1 Hz with 256-sample calls.
//
// A note that is to start at its pitch (the LV2 bundle's "At pitch") gets the glide
// command 0x0E with -2^31 on a row of its track just before its first Render call: the
// glide becomes -2^30, and a glide step of 1 + 2^30 / 127 (some 8.5 million) table
// entries a sample per Render call, more than any pitch, takes each increment onto its
// target in one call (never past it); a value below 1 arms no note cut. "Glide" sent
// again sets the glide, and the sustain 0x0E also resets, back to the parameters.
#pragma once

#include <limits>

#include "interface/plugin_descriptor.h"
#include "live/live_profile.h"

namespace profiles {

inline constexpr live::ParameterStart kConcertPitch[] = {{"Finetune", 47}};

// The synthesizer's profile for a generator; an effect takes no MIDI and starts at its
// descriptor's defaults.
inline live::LiveProfile MachineProfile(const machines::PluginDescriptor& descriptor) {
    if (descriptor.kind != machines::kKindGenerator) return {};
    return {{1},
            {0x04, 3},
            kConcertPitch,
            {0x0E, std::numeric_limits<int32_t>::min(), live::FindParameter(descriptor, "Glide")}};
}

}  // namespace profiles
