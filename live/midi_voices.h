// Plays a generator machine from MIDI: every message becomes pattern rows on the tracks
// a TrackAllocator picks, or a StopAll, exactly as a tracker pattern would drive the
// machine. What the notes and the wheel become is the driver's profile.
//
// What MIDI does:
//   note on          a row with the profile's machine note on its track
//   note off         the release note on that track, or later if the pedal is down
//   sustain pedal    down holds releases until it goes up
//   mod wheel        the profile's wheel command on every sounding track and on every
//                    new note
//   All Notes Off    the release note on every track that holds a note, the pedal's
//                    included
//   All Sound Off    StopAll, every track forgotten
//   Reset All Ctrls  pedal up (its releases follow), wheel to 0
// Keys that map to no pitch of the machine are ignored, and so is everything
// MidiMessage decodes to kNone.
#pragma once

#include <cstdint>

#include "interface/machine.h"
#include "live_profile.h"
#include "midi_message.h"
#include "track_allocator.h"

namespace live {

class MidiVoices {
public:
    MidiVoices(machines::Machine& machine, const LiveProfile& profile,
               uint32_t trackMask = TrackAllocator::kAllTracks);

    // Whether Handle would call the machine or change what later messages do: not for
    // a key beyond the machine's pitches, a wheel moving within one command value, a
    // pedal reporting the state it is in, or kNone. A live driver cuts no Render call
    // for a message that does not act: the machine's glide, vibrato and slides move
    // once per call, so messages it ignores must not change the sound.
    bool Acts(const MidiMessage& message) const;

    void Handle(const MidiMessage& message);

    const TrackAllocator& Tracks() const { return tracks_; }

private:
    struct Command {
        int32_t command = 0;
        int32_t value = 0;
        friend bool operator==(const Command&, const Command&) = default;
    };

    Command WheelRow(int32_t position) const;
    void NoteOn(int note);
    void NoteOff(int note);
    void Wheel(int32_t position);
    void Pedal(bool down);
    void Release(int track);
    void ReleaseEach(const int* tracks, int count);
    void Row(int track, int32_t note);

    machines::Machine& machine_;
    NoteMapping notes_;
    WheelCommand wheel_;
    TrackAllocator tracks_;
    bool pedalDown_ = false;
    Command row_;  // what every row carries: none, or the wheel's command
};

}  // namespace live
