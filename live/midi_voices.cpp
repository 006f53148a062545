/*
 * Drives the machine's tracks from decoded messages: Handle dispatches, the allocator picks or
 * frees tracks, and notes, releases and wheel changes go out through Row, which attaches the
 * command in row_. Acts compares against the state Handle changes, so it has to be asked first.
 * With notes starting at pitch, NoteOn leaves a track in startedTrack_ for BeforeRender, and
 * AfterRender undoes the command once that Render call is over.
 */
#include "midi_voices.h"

#include "interface/contract.h"

namespace live {

MidiVoices::MidiVoices(machines::Machine& machine, const LiveProfile& profile, uint32_t trackMask)
    : machine_(machine),
      notes_(profile.notes),
      wheel_(profile.wheel),
      tracks_(trackMask),
      pitchAtOnce_(profile.pitchAtOnce) {}

bool MidiVoices::Acts(const MidiMessage& message) const {
    using Kind = MidiMessage::Kind;
    switch (message.kind) {
        case Kind::kNone: return false;
        case Kind::kNoteOn:
        case Kind::kNoteOff: return notes_.MachineNote(message.value) >= 0;
        // Compares commands, not positions: 64 and 71 both give step 8, so moving between them
        // does not act.
        case Kind::kWheel: return WheelRow(message.value) != row_;
        case Kind::kPedalDown: return !pedalDown_;
        case Kind::kPedalUp: return pedalDown_;
        case Kind::kResetControllers:
        case Kind::kAllSoundOff:
        case Kind::kAllNotesOff: return true;
    }
    return false;
}

void MidiVoices::Handle(const MidiMessage& message) {
    using Kind = MidiMessage::Kind;
    int freed[machines::kMaxTracks];
    switch (message.kind) {
        case Kind::kNone: return;
        case Kind::kNoteOn: NoteOn(message.value); return;
        case Kind::kNoteOff: NoteOff(message.value); return;
        case Kind::kWheel: Wheel(message.value); return;
        case Kind::kPedalDown: Pedal(true); return;
        case Kind::kPedalUp: Pedal(false); return;
        case Kind::kResetControllers:
            Pedal(false);
            Wheel(0);
            return;
        case Kind::kAllSoundOff:
            // The freed list goes unused because StopAll takes the place of release rows.
            tracks_.ReleaseAll(freed);
            machine_.StopAll();
            return;
        case Kind::kAllNotesOff: ReleaseEach(freed, tracks_.ReleaseAll(freed)); return;
    }
}

MidiVoices::Command MidiVoices::WheelRow(int32_t position) const {
    // Position 100 gives step 12; with lowNibble 3 the value is 12 << 4 | 3 = 195.
    const int32_t step = position >> 3;
    if (wheel_.command == 0 || step == 0) return {};
    return {wheel_.command, step << 4 | wheel_.lowNibble};
}

void MidiVoices::NoteOn(int note) {
    const int32_t machineNote = notes_.MachineNote(note);
    if (machineNote < 0) return;
    const int track = tracks_.NoteOn(note);
    if (track < 0) return;
    Row(track, machineNote);
    // One track is enough for several notes before a Render call, since the command takes every
    // voice to its pitch.
    if (atPitch_) startedTrack_ = track;
}

void MidiVoices::NoteOff(int note) {
    const int track = tracks_.NoteOff(note, pedalDown_);
    if (track >= 0) Release(track);
}

void MidiVoices::Wheel(int32_t position) {
    const Command row = WheelRow(position);
    if (row == row_) return;
    row_ = row;
    for (int track = 0; track < machines::kMaxTracks; ++track) {
        // Idle tracks are skipped; they pick up row_ with their next note.
        if (tracks_.NoteOf(track) >= 0) Row(track, machines::kNoNote);
    }
}

void MidiVoices::Pedal(bool down) {
    int freed[machines::kMaxTracks];
    // Tests the old state, so only a change from down to up releases anything.
    if (pedalDown_ && !down) ReleaseEach(freed, tracks_.PedalUp(freed));
    pedalDown_ = down;
}

void MidiVoices::Release(int track) { Row(track, machines::kReleaseNote); }

void MidiVoices::ReleaseEach(const int* tracks, int count) {
    for (int i = 0; i < count; ++i) Release(tracks[i]);
}

void MidiVoices::Row(int track, int32_t note) {
    lastRow_[track] = row_;
    machine_.PatternRow(track, note, 0, row_.command, row_.value);
}

void MidiVoices::StartNotesAtPitch(bool atPitch) {
    atPitch_ = atPitch && pitchAtOnce_.command != 0 && pitchAtOnce_.parameter >= 0;
}

void MidiVoices::BeforeRender() {
    if (startedTrack_ < 0) return;
    const int track = startedTrack_;
    startedTrack_ = -1;
    // Bypasses Row so that lastRow_ still holds the track's own command for the next call to
    // restore.
    machine_.PatternRow(track, machines::kNoNote, 0, pitchAtOnce_.command, pitchAtOnce_.value);
    machine_.PatternRow(track, machines::kNoNote, 0, lastRow_[track].command,
                        lastRow_[track].value);
    undoPending_ = true;
}

void MidiVoices::AfterRender() {
    if (!undoPending_) return;
    undoPending_ = false;
    const int32_t parameter = pitchAtOnce_.parameter;
    machine_.ParameterChanged(parameter, machine_.parameterValues[parameter]);
}

}  // namespace live
