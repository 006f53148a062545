/*
 * Judges a message by its status and data bytes, using the same tests and constants as MidiVoices.
 * The wheel depth and pedal state are updated while judging, so messages must be passed in the
 * order they are queued.
 */
#include "midi_filter.h"

#include "midi_voices.h"
#include "tuning.h"

namespace live {

bool MidiFilter::Admit(const uint8_t* message, size_t size) {
    if (size < 3 || ((message[1] | message[2]) & 0x80)) return false;
    const int data1 = message[1];
    const int data2 = message[2];
    switch (message[0] & 0xF0) {
        case 0x80:
        case 0x90: return MachineNote(data1) >= 0;
        case 0xB0:
            switch (data1) {
                case MidiVoices::kModWheel: {
                    // Positions 64 to 71 share depth 8: going from 64 to 71 is refused, going on
                    // to 72 gives depth 9 and is admitted.
                    const int depth = MidiVoices::WheelDepth(data2);
                    const bool changes = depth != wheelDepth_;
                    wheelDepth_ = depth;
                    return changes;
                }
                case MidiVoices::kSustainPedal: {
                    const bool down = MidiVoices::PedalDown(data2);
                    const bool changes = down != pedalDown_;
                    pedalDown_ = down;
                    return changes;
                }
                case MidiVoices::kResetAllControllers:
                    // Back to the starting state, so a pedal press after the reset counts as a
                    // change again.
                    wheelDepth_ = 0;
                    pedalDown_ = false;
                    return true;
                default:
                    return data1 == MidiVoices::kAllSoundOff ||
                           (data1 >= MidiVoices::kAllNotesOff && data1 <= MidiVoices::kPolyOn);
            }
        default: return false;
    }
}

}  // namespace live
