// Renders a generator machine in fixed blocks cut at event frames, the way the tracker
// host cuts its blocks at rows: from every event on, Render calls of the fixed length
// follow until the next event. The machine's vibrato, slides, glide and note cut move
// once per Render call, so this keeps the sound independent of whoever asks for the
// samples and in what portions.
//
// Events are queued with the frame they act at; a block is rendered only once every
// event that could fall inside it is known, which the caller states with a horizon. A
// MIDI message the voices do not act on when its turn comes (a wheel moving within one
// command value, a pedal reporting the state it is in) cuts no block. Nothing allocates
// after construction.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "interface/contract.h"
#include "interface/machine.h"
#include "midi_voices.h"

namespace live {

// The length of the Render calls a live driver makes, in samples.
inline constexpr int32_t kDefaultBlockLength = 256;

struct LiveEvent {
    enum class Kind : uint8_t { kMidi, kParameter, kNoteStart };

    int64_t frame = 0;  // machine frame it acts at: before that frame's sample
    Kind kind = Kind::kMidi;
    MidiMessage midi;   // kMidi
    int32_t index = 0;  // kParameter: ParameterChanged(index, value)
    int32_t value = 0;  // kNoteStart: 1 notes from here on start at their pitch, 0 not

    static LiveEvent Midi(int64_t frame, const MidiMessage& message);
    static LiveEvent Parameter(int64_t frame, int32_t index, int32_t value);
    static LiveEvent NoteStart(int64_t frame, bool atPitch);
};

// Receives each rendered block; the buffers are valid only during the call.
class BlockSink {
public:
    virtual void Accept(const float* left, const float* right, int32_t count) = 0;

protected:
    ~BlockSink() = default;
};

class BlockRenderer {
public:
    // midi may be null for a machine played by parameters alone. The machine renders
    // trackCount tracks.
    BlockRenderer(machines::Machine& machine, MidiVoices* midi,
                  int32_t blockLength = kDefaultBlockLength,
                  int32_t trackCount = machines::kMaxTracks, size_t eventCapacity = 4096);

    // Queues an event. Events must come in frame order; one earlier than the frame
    // already rendered acts at the next block. MIDI messages that decode to nothing, and
    // MIDI and note start events that come without voices, are not queued. A note start
    // event calls nothing of the machine and cuts no block. False when the queue is full:
    // the event is dropped.
    bool Push(const LiveEvent& event);

    // Renders every block that ends at or before horizon, given that no event still to
    // come acts before horizon; each block goes to sink, events act between blocks.
    void RenderUntil(int64_t horizon, BlockSink& sink);

    // The first frame not yet rendered.
    int64_t Position() const { return position_; }
    int32_t BlockLength() const { return blockLength_; }

private:
    bool Acts(const LiveEvent& event) const;
    void Apply(const LiveEvent& event);

    machines::Machine& machine_;
    MidiVoices* midi_;
    int32_t blockLength_;
    int32_t trackCount_;
    int64_t position_ = 0;
    std::vector<LiveEvent> events_;  // ring of queued events, oldest at head_
    size_t head_ = 0;
    size_t count_ = 0;
    std::vector<float> left_, right_;
};

}  // namespace live
