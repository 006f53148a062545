/*
 * Handle checks a message and sends it to the note or controller code, which asks the
 * TrackAllocator for tracks and then writes pattern rows to the machine through Row. The pedal
 * state and the current vibrato command are shared: the pedal decides whether a note off releases
 * now, and the command goes out with each row, release rows included.
 */
#include "midi_voices.h"

#include "tuning.h"

namespace live {
namespace {

constexpr uint8_t kNoteOff = 0x80;
constexpr uint8_t kNoteOn = 0x90;
constexpr uint8_t kControlChange = 0xB0;

}  // namespace

MidiVoices::MidiVoices(machines::Machine& machine, uint32_t trackMask)
    : machine_(machine), tracks_(trackMask) {}

void MidiVoices::Handle(const uint8_t* message, size_t size) {
    if (size < 3) return;
    const uint8_t status = message[0] & 0xF0;
    const int data1 = message[1];
    const int data2 = message[2];
    if ((data1 | data2) & 0x80) return;
    switch (status) {
        case kNoteOn:
            if (data2 > 0) {
                NoteOn(data1);
                return;
            }
            [[fallthrough]];
        case kNoteOff: NoteOff(data1); return;
        case kControlChange: Controller(data1, data2); return;
        default: return;
    }
}

void MidiVoices::NoteOn(int note) {
    const int32_t machineNote = MachineNote(note);
    if (machineNote < 0) return;
    const int track = tracks_.NoteOn(note);
    // If the track was taken from an older note, this row goes out on it with no release row
    // before it.
    if (track >= 0) Row(track, machineNote);
}

void MidiVoices::NoteOff(int note) {
    const int track = tracks_.NoteOff(note, pedalDown_);
    // A result of -1 means that the pedal keeps the note or that no track holds it, so no row is
    // due.
    if (track >= 0) Release(track);
}

void MidiVoices::Controller(int number, int value) {
    int freed[TrackAllocator::kMaxTracks];
    switch (number) {
        case kModWheel: {
            const int32_t depth = WheelDepth(value);
            const int32_t command = depth > 0 ? kVibratoCommand : 0;
            // Depth goes in the high nibble, speed in the low one: wheel 100 gives depth 12 and
            // the value 12 * 16 + 3 = 195.
            const int32_t commandValue = depth > 0 ? (depth << 4 | kWheelVibratoSpeed) : 0;
            if (command == command_ && commandValue == commandValue_) return;
            // Stored before the rows are sent, because Row reads both fields.
            command_ = command;
            commandValue_ = commandValue;
            for (int track = 0; track < TrackAllocator::kMaxTracks; ++track) {
                if (tracks_.NoteOf(track) >= 0) Row(track, kNoNote);
            }
            return;
        }
        case kSustainPedal: {
            const bool down = PedalDown(value);
            // Only the change from down to up releases notes; a repeated pedal-up message finds
            // nothing to do.
            if (pedalDown_ && !down) ReleaseEach(freed, tracks_.PedalUp(freed));
            pedalDown_ = down;
            return;
        }
        case kResetAllControllers:
            // The pedal goes first, so its release rows still carry the old vibrato and the
            // wheel's rows then reach only tracks that still hold a note.
            Controller(kSustainPedal, 0);
            Controller(kModWheel, 0);
            return;
        case kAllSoundOff:
            // Only the allocator's bookkeeping matters here; the list of freed tracks is not used,
            // since StopAll takes the place of release rows.
            tracks_.ReleaseAll(freed);
            machine_.StopAll();
            return;
        default:
            if (number == kAllNotesOff || (number > kAllNotesOff && number <= kPolyOn)) {
                ReleaseEach(freed, tracks_.ReleaseAll(freed));
            }
            return;
    }
}

void MidiVoices::Release(int track) { Row(track, kReleaseNote); }

void MidiVoices::ReleaseEach(const int* tracks, int count) {
    for (int i = 0; i < count; ++i) Release(tracks[i]);
}

void MidiVoices::Row(int track, int32_t note) {
    machine_.PatternRow(track, note, 0, command_, commandValue_);
}

}  // namespace live
