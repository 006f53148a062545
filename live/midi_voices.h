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
//
// A note starts as the machine starts it, moving to its pitch from the voice's last one,
// unless notes are to start at their pitch and the profile says how (PitchAtOnce): then
// the Render call that follows the note is framed by the profile's calls.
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

    // Whether the notes from now on start at their pitch, where the profile allows it.
    void StartNotesAtPitch(bool atPitch);
    // Called just before and just after each Render call. After a note that is to start
    // at its pitch, before: the profile's command on a row of the note's track, then the
    // track's last row again without a note, so that the voice keeps its own command;
    // after: the profile's parameter again, which undoes the command. Otherwise nothing.
    void BeforeRender();
    void AfterRender();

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
    Command row_;                            // what every row carries: none, or the wheel's command
    Command lastRow_[machines::kMaxTracks];  // each track's last row
    PitchAtOnce pitchAtOnce_;
    bool atPitch_ = false;
    int startedTrack_ = -1;     // a note to be taken to its pitch before the next Render
    bool undoPending_ = false;  // the profile's command to be undone after it
};

}  // namespace live
