// What a live driver tells the live library about the machine it plays, from the
// machine's descriptor or its own settings: how MIDI keys become the machine's notes,
// what the modulation wheel sends, and the parameters a live start sets apart from the
// descriptor's defaults. The library itself assumes nothing of any machine.
#pragma once

#include <cstdint>
#include <span>

#include "interface/plugin_descriptor.h"
#include "note_mapping.h"

namespace live {

// The pattern command the modulation wheel sends, on every sounding track and with every
// new note: at wheel position p of 8 and above the value (p / 8) << 4 | lowNibble, below 8
// rows without a command. Command 0: the wheel sends nothing.
struct WheelCommand {
    int32_t command = 0;
    int32_t lowNibble = 0;
};

// A parameter, by its exact name, and the value a live start gives it.
struct ParameterStart {
    const char* name = "";
    int32_t value = 0;
};

// How a note can start at its own pitch instead of moving there from the voice's last one
// in the machine's own steps: a row with this pattern command, just before the Render call
// that plays the note's first sample, takes every voice to its pitch within that call;
// after it, the parameter, sent again with its own value, undoes the command (and, in a
// machine whose parameter changes rebuild all its settings, what any other command
// changed: for a machine played from MIDI alone). Command 0: notes start only as the
// machine starts them.
struct PitchAtOnce {
    int32_t command = 0;
    int32_t value = 0;
    int32_t parameter = -1;
};

struct LiveProfile {
    NoteMapping notes;
    WheelCommand wheel;
    std::span<const ParameterStart> starts;  // a name the machine lacks is passed over
    PitchAtOnce pitchAtOnce = {};
};

// The index of the parameter with this exact name, or -1.
int32_t FindParameter(const machines::PluginDescriptor& descriptor, const char* name);

// The value a live driver starts parameter index with: the profile's, else the
// descriptor's default.
int32_t LiveDefault(const machines::PluginDescriptor& descriptor, const LiveProfile& profile,
                    int32_t index);

}  // namespace live
