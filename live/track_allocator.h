// Which of a machine's tracks plays a key: the choice a polyphonic keyboard needs, made
// on the machine's own tracks, each of which drives one voice.
#pragma once

#include <cstdint>

#include "interface/contract.h"

namespace live {

class TrackAllocator {
public:
    static constexpr uint32_t kAllTracks = 0xFFFFFFFFu;

    // Plays on the tracks whose bits are set in trackMask (bit 0 is track 0).
    explicit TrackAllocator(uint32_t trackMask = kAllTracks);

    // The track for a key going down: the track already holding this note (a key struck
    // again keeps its voice), else the usable track idle longest (lowest number first among
    // tracks never used), else the track of the oldest note, which is taken from it.
    // Returns -1 only when no track is usable at all.
    int NoteOn(int note);

    // A key going up. With the pedal down the track keeps its note until the pedal lifts
    // and -1 is returned; otherwise the track is freed and returned so that its note can
    // be released. -1 as well when no track holds the note (it was taken by a newer note).
    int NoteOff(int note, bool pedalDown);

    // The pedal lifts: frees every track whose key went up while it was down. Writes the
    // freed tracks to tracks (room for machines::kMaxTracks) and returns how many there are.
    int PedalUp(int* tracks);

    // Frees every track that holds a note, key down or held by the pedal; same result as
    // PedalUp.
    int ReleaseAll(int* tracks);

    // The note a track holds, or -1 when it is idle.
    int NoteOf(int track) const { return tracks_[track].note; }
    // Whether the track's key is up and only the pedal holds it.
    bool HeldByPedal(int track) const { return tracks_[track].pedal; }

private:
    struct Track {
        int16_t note = -1;   // -1: idle
        bool pedal = false;  // key up, held by the pedal
        uint64_t since = 0;  // order of the last note-on (busy) or of the freeing (idle)
    };

    bool Usable(int track) const { return (mask_ >> track) & 1u; }
    void Free(int track);

    uint32_t mask_;
    uint64_t clock_ = 0;  // counts note-ons and freeings; orders the tracks' histories
    Track tracks_[machines::kMaxTracks];
};

}  // namespace live
