// Which MIDI messages reach a machine at all. Every message a live driver queues cuts
// the machine's Render calls at its frame, and the machine's glide, vibrato and slides
// move once per call: a stream of messages the machine ignores (pitch bend, pressure,
// clock, controllers it has no use for, a wheel moving within one vibrato depth, a
// pedal reporting the state it is in) must not change the sound. The filter admits
// exactly the messages MidiVoices may act on, and tracks the wheel and pedal as queued.
#pragma once

#include <cstddef>
#include <cstdint>

namespace live {

class MidiFilter {
public:
    bool Admit(const uint8_t* message, size_t size);

private:
    int wheelDepth_ = 0;
    bool pedalDown_ = false;
};

}  // namespace live
