// Plays a generator machine from MIDI: every message becomes pattern rows on the tracks
// a TrackAllocator picks, or a StopAll, exactly as a tracker pattern would drive the
// machine. All sixteen channels play the same machine.
//
// What MIDI does:
//   note on          a row with the note (machine note = MIDI note + 1) on its track;
//                    velocity 0 is a note off
//   note off         the release note on that track, or later if the pedal is down
//   CC 64 sustain    at 64 and above holds releases until it falls below 64
//   CC 1 mod wheel   the synthesizer's vibrato command 04xy on every sounding track and
//                    on every new note: depth x = wheel / 8, speed y fixed
//   CC 123, 124-127  All Notes Off (and the mode messages that imply it): the release
//                    note on every track that holds a note, the pedal's included
//   CC 120           All Sound Off: StopAll, every track forgotten
//   CC 121           Reset All Controllers: pedal up (its releases follow), wheel to 0
// What it does not: velocity (the machine plays every note at one velocity), pitch
// bend, aftertouch, program change and every other controller are ignored, and MIDI
// notes above 118 are beyond the machine's notes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "interface/machine.h"
#include "track_allocator.h"

namespace live {

// The synthesizer's per-track vibrato command and the speed nibble the wheel uses:
// 3 * 0.0625 radians per Render call, about 5.1 Hz with 256-sample calls at 44100 Hz.
inline constexpr int32_t kVibratoCommand = 0x04;
inline constexpr int32_t kWheelVibratoSpeed = 3;

class MidiVoices {
public:
    explicit MidiVoices(machines::Machine& machine,
                        uint32_t trackMask = TrackAllocator::kAllTracks);

    // One complete MIDI message (status byte first). Running status is not accepted;
    // system messages and anything malformed are ignored.
    void Handle(const uint8_t* message, size_t size);

    const TrackAllocator& Tracks() const { return tracks_; }

    // The controllers it acts on.
    static constexpr int kModWheel = 1;
    static constexpr int kSustainPedal = 64;
    static constexpr int kAllSoundOff = 120;
    static constexpr int kResetAllControllers = 121;
    static constexpr int kAllNotesOff = 123;
    static constexpr int kPolyOn = 127;  // 124 to 127 switch modes and imply All Notes Off
    // The vibrato depth, 0 to 15, of a wheel position, and whether a pedal value is down.
    static constexpr int WheelDepth(int value) { return value >> 3; }
    static constexpr bool PedalDown(int value) { return value >= 64; }

private:
    void NoteOn(int note);
    void NoteOff(int note);
    void Controller(int number, int value);
    void Release(int track);
    void ReleaseEach(const int* tracks, int count);
    void Row(int track, int32_t note);

    machines::Machine& machine_;
    TrackAllocator tracks_;
    bool pedalDown_ = false;
    int32_t command_ = 0;  // what every row carries: 0, or the wheel's vibrato
    int32_t commandValue_ = 0;
};

}  // namespace live
