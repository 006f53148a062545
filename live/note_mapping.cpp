/*
 * Shifts a key by offset; results outside 0 to kReleaseNote - 1 give -1.
 */
#include "note_mapping.h"

#include "interface/contract.h"

namespace live {

int32_t NoteMapping::MachineNote(int32_t midiNote) const {
    const int32_t note = midiNote + offset;
    return note >= 0 && note < machines::kReleaseNote ? note : -1;
}

}  // namespace live
