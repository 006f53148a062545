/*
 * Converts MIDI notes to machine notes and picks the value a parameter starts with, finding
 * parameters by exact name.
 */
#include "tuning.h"

#include <cstring>

namespace live {

int32_t MachineNote(int32_t midiNote) {
    const int32_t note = midiNote + kMidiNoteOffset;
    return note >= 0 && note < kMachineNoteCount ? note : -1;
}

int32_t FindParameter(const machines::PluginDescriptor& descriptor, const char* name) {
    for (int32_t i = 0; i < descriptor.parameterCount; ++i) {
        if (std::strcmp(descriptor.parameters[i]->name, name) == 0) return i;
    }
    return -1;
}

int32_t LiveDefault(const machines::PluginDescriptor& descriptor, int32_t index) {
    // FindParameter gives -1 when the name is absent, which no valid index equals, so such a
    // generator keeps its descriptor default here.
    if (descriptor.kind == machines::kKindGenerator &&
        index == FindParameter(descriptor, kFinetuneParameterName)) {
        return kConcertFinetune;
    }
    return descriptor.parameters[index]->defaultValue;
}

}  // namespace live
