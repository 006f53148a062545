// One generator machine of the song played from MIDI while the song plays: messages
// from a MidiQueue become pattern rows on the tracks the song leaves free, through the
// same MIDI-to-voices allocation and the same profile as every live driver of the
// machine.
//
// Messages act at the start of the next Render call the song makes, so the song's own
// Render calls stay exactly those of a render; a note comes at most one block late.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "host/song/song.h"
#include "live/live_profile.h"
#include "midi_queue.h"
#include "song_playback.h"

namespace live {
class MidiVoices;
}

namespace host::play {

struct LiveTarget {
    size_t machine = 0;         // index in the song
    uint32_t trackMask = 0;     // tracks live notes may take, bit 0 for track 0
    live::LiveProfile profile;  // the machine's, from its descriptor
};

// Readies song for live notes on the generator called name: the tracks no pattern of
// it uses, and all tracks beyond its own, are the live ones. A machine the song gives
// no pattern is entirely live, and then also starts the profile's parameters at the
// profile's values unless the song sets them. Throws std::invalid_argument for a name
// the song lacks or an effect.
LiveTarget PrepareLiveTarget(Song& song, const std::string& name);

class LiveNotes {
public:
    LiveNotes(MidiQueue& queue, LiveTarget target);
    LiveNotes(const LiveNotes&) = delete;
    LiveNotes& operator=(const LiveNotes&) = delete;
    ~LiveNotes();

    // Delivers the messages waiting in the queue to the machine. Render thread, before
    // every Render call.
    void Deliver(SongPlayback& song);

    uint64_t Messages() const { return messages_.load(std::memory_order_relaxed); }
    // From any thread, for the display: keys struck so far, and the tracks that hold a
    // note after the last Deliver (by key or by the pedal).
    uint64_t NotesStruck() const { return notes_.load(std::memory_order_relaxed); }
    int TracksHeld() const { return held_.load(std::memory_order_relaxed); }

private:
    MidiQueue& queue_;
    LiveTarget target_;
    // The allocator of the sequencer now playing; a seek or a loop makes fresh
    // machines, which start with no note held.
    std::unique_ptr<live::MidiVoices> voices_;
    uint64_t generation_ = 0;
    std::atomic<uint64_t> messages_{0};
    std::atomic<uint64_t> notes_{0};
    std::atomic<int> held_{0};
};

}  // namespace host::play
