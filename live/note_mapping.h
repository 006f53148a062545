// How MIDI keys become a machine's pattern notes: shifted by what the driver's profile
// says, and only those that land on one of the machine's pitches play.
#pragma once

#include <cstdint>

namespace live {

struct NoteMapping {
    int32_t offset = 0;  // machine note = MIDI note + offset

    // The machine note for a MIDI key, or -1 where it would be no pitch (the release
    // note or beyond, or below 0).
    int32_t MachineNote(int32_t midiNote) const;
};

}  // namespace live
