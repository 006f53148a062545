// A MIDI message as the live drivers know it: decoded once, where it enters (a plug-in's
// event port, a MIDI input), into the few things a machine's tracks can be told. All
// sixteen channels play the same machine, so the channel is dropped.
#pragma once

#include <cstddef>
#include <cstdint>

namespace live {

struct MidiMessage {
    enum class Kind : uint8_t {
        kNone,              // anything no machine acts on
        kNoteOn,            // value: the key
        kNoteOff,           // value: the key; also a note on at velocity 0
        kWheel,             // CC 1, value: its position, 0 to 127
        kPedalDown,         // CC 64 at 64 and above
        kPedalUp,           // CC 64 below 64
        kResetControllers,  // CC 121
        kAllSoundOff,       // CC 120
        kAllNotesOff,       // CC 123, and the mode messages 124 to 127 that imply it
    };

    Kind kind = Kind::kNone;
    uint8_t value = 0;

    // One complete message, status byte first. Velocity is dropped: pattern notes have
    // none. Running status is not accepted; system messages, pitch bend, pressure,
    // program change, every other controller and anything malformed decode to kNone.
    static MidiMessage Decode(const uint8_t* bytes, size_t size);

    friend bool operator==(const MidiMessage&, const MidiMessage&) = default;
};

}  // namespace live
