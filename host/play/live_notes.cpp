/*
 * Works out which tracks of a generator are free for live notes, then feeds queued MIDI messages
 * to voices on those tracks. PrepareLiveTarget has to run before playback is built from the song,
 * since it may add parameter settings to it. Deliver then runs ahead of each render and leaves its
 * counts in relaxed atomics, which carry numbers for display and order no other data.
 */
#include "live_notes.h"

#include <algorithm>
#include <stdexcept>

#include "interface/contract.h"
#include "live/midi_voices.h"
#include "profiles/machine_profiles.h"

namespace host::play {
namespace {

bool Empty(const Cell& cell) { return cell == Cell{}; }

}  // namespace

LiveTarget PrepareLiveTarget(Song& song, const std::string& name) {
    const auto found = std::find_if(song.machines.begin(), song.machines.end(),
                                    [&](const SongMachine& m) { return m.name == name; });
    if (found == song.machines.end()) {
        throw std::invalid_argument("the song has no machine '" + name + "' to play from MIDI");
    }
    if (!found->IsGenerator()) {
        throw std::invalid_argument("'" + name + "' is an effect: only a generator plays notes");
    }
    LiveTarget target;
    target.machine = static_cast<size_t>(found - song.machines.begin());
    target.trackMask = live::TrackAllocator::kAllTracks;
    target.profile = profiles::MachineProfile(found->library->Descriptor());
    bool patterned = false;
    for (const Pattern& pattern : song.patterns) {
        if (pattern.machine != target.machine) continue;
        patterned = true;
        for (const Row& row : pattern.rows) {
            for (size_t track = 0; track < row.cells.size(); ++track) {
                // One used cell takes its track for good, even if its pattern is never sequenced:
                // a note on track 2 turns mask bits 1111 into 1011.
                if (!Empty(row.cells[track])) target.trackMask &= ~(uint32_t{1} << track);
            }
        }
    }
    if (!patterned) {
        for (const live::ParameterStart& start : target.profile.starts) {
            const int32_t index = live::FindParameter(found->library->Descriptor(), start.name);
            const bool set =
                std::any_of(found->parameters.begin(), found->parameters.end(),
                            [&](const ParameterSetting& s) { return s.index == index; });
            // A start value whose name the machine lacks has a negative index and is passed over;
            // the song's own setting wins.
            if (index >= 0 && !set) found->parameters.push_back({index, start.value});
        }
    }
    return target;
}

LiveNotes::LiveNotes(MidiQueue& queue, LiveTarget target) : queue_(queue), target_(target) {}

LiveNotes::~LiveNotes() = default;

void LiveNotes::Deliver(SongPlayback& song) {
    // The voices are bound to one sequencer's machine, so this check precedes the draining:
    // otherwise messages after a seek would reach the replaced machine.
    if (!voices_ || song.Generation() != generation_) {
        generation_ = song.Generation();
        voices_ = std::make_unique<live::MidiVoices>(song.Current().MachineAt(target_.machine),
                                                     target_.profile, target_.trackMask);
    }
    for (MidiMessage message; queue_.Pop(message);) {
        voices_->Handle(message);
        messages_.fetch_add(1, std::memory_order_relaxed);
        if (message.kind == MidiMessage::Kind::kNoteOn) {
            notes_.fetch_add(1, std::memory_order_relaxed);
        }
    }
    // Counted afresh from the allocator, since not every message starts or ends a note.
    int held = 0;
    for (int track = 0; track < machines::kMaxTracks; ++track) {
        if (voices_->Tracks().NoteOf(track) >= 0) ++held;
    }
    held_.store(held, std::memory_order_relaxed);
}

}  // namespace host::play
