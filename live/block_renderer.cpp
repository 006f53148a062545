/*
 * Queues machine events in a fixed ring and turns them into Render calls whose boundaries fall on
 * the events that act. Push appends at the tail; RenderUntil drains from the head, applying due
 * events and then rendering one block into the scratch buffers for the sink. The ring indices and
 * position_ are plain state carried between calls, so the two must not run concurrently.
 */
#include "block_renderer.h"

#include <algorithm>

namespace live {

LiveEvent LiveEvent::Midi(int64_t frame, const MidiMessage& message) {
    LiveEvent event;
    event.frame = frame;
    event.kind = Kind::kMidi;
    event.midi = message;
    return event;
}

LiveEvent LiveEvent::Parameter(int64_t frame, int32_t index, int32_t value) {
    LiveEvent event;
    event.frame = frame;
    event.kind = Kind::kParameter;
    event.index = index;
    event.value = value;
    return event;
}

LiveEvent LiveEvent::NoteStart(int64_t frame, bool atPitch) {
    LiveEvent event;
    event.frame = frame;
    event.kind = Kind::kNoteStart;
    event.value = atPitch ? 1 : 0;
    return event;
}

BlockRenderer::BlockRenderer(machines::Machine& machine, MidiVoices* midi, int32_t blockLength,
                             int32_t trackCount, size_t eventCapacity)
    : machine_(machine),
      midi_(midi),
      blockLength_(blockLength),
      trackCount_(trackCount),
      events_(eventCapacity),
      left_(static_cast<size_t>(blockLength)),
      right_(static_cast<size_t>(blockLength)) {}

bool BlockRenderer::Push(const LiveEvent& event) {
    // Acts and Apply use midi_ unchecked, so events that need voices must be turned away here;
    // true means nothing was lost.
    if (event.kind != LiveEvent::Kind::kParameter &&
        (!midi_ ||
         (event.kind == LiveEvent::Kind::kMidi && event.midi.kind == MidiMessage::Kind::kNone))) {
        return true;
    }
    if (count_ == events_.size()) return false;
    // The tail wraps: with 4096 slots, head_ 4090 and count_ 10, the event lands in slot 4.
    events_[(head_ + count_) % events_.size()] = event;
    ++count_;
    return true;
}

void BlockRenderer::RenderUntil(int64_t horizon, BlockSink& sink) {
    for (;;) {
        // All events before the first one are applied, so whether a MIDI message acts
        // is known as soon as it is first in line; one that does not is passed over.
        while (count_ > 0 && (events_[head_].frame <= position_ || !Acts(events_[head_]))) {
            Apply(events_[head_]);
            head_ = (head_ + 1) % events_.size();
            --count_;
        }
        // With position_ 0, length 256 and an acting event at 100, this block is 100 samples and
        // the next may run to 356.
        int64_t end = position_ + blockLength_;
        if (count_ > 0) end = std::min(end, events_[head_].frame);
        // A block that reaches past the horizon could still be cut by an event to come.
        if (end > horizon) return;
        const auto length = static_cast<int32_t>(end - position_);
        // Generators add into the buffers, so the previous block must be cleared first.
        std::fill_n(left_.begin(), length, 0.0f);
        std::fill_n(right_.begin(), length, 0.0f);
        if (midi_) midi_->BeforeRender();
        machine_.Render(left_.data(), right_.data(), length, trackCount_);
        if (midi_) midi_->AfterRender();
        sink.Accept(left_.data(), right_.data(), length);
        position_ = end;
    }
}

bool BlockRenderer::Acts(const LiveEvent& event) const {
    switch (event.kind) {
        case LiveEvent::Kind::kParameter: return true;
        case LiveEvent::Kind::kMidi: return midi_->Acts(event.midi);
        // Being passed over early is harmless: queue order still puts it ahead of the notes that
        // follow it.
        case LiveEvent::Kind::kNoteStart: return false;
    }
    return false;
}

void BlockRenderer::Apply(const LiveEvent& event) {
    switch (event.kind) {
        case LiveEvent::Kind::kParameter:
            machine_.ParameterChanged(event.index, event.value);
            return;
        case LiveEvent::Kind::kMidi: midi_->Handle(event.midi); return;
        case LiveEvent::Kind::kNoteStart: midi_->StartNotesAtPitch(event.value != 0); return;
    }
}

}  // namespace live
