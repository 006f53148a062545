// A generator played live at the machines' own rate, as live::LiveStream plays it at
// 44100 Hz: an event at host frame f acts at machine frame f, and the output runs one
// block behind the events, the machine's own samples. The page leaves every other rate
// to the browser, so it needs none of the stream's conversion (nor its converter, which
// a browser build has no library for). Nothing allocates after construction.
#pragma once

#include <cstdint>

#include "live/block_renderer.h"
#include "live/stereo_fifo.h"

namespace web {

class MachineRateStream final : private live::BlockSink {
public:
    MachineRateStream(machines::Machine& machine, live::MidiVoices* midi);

    // Queues an event at frame offset of the next Produce call. Offsets must not decrease
    // between Produce calls. False when the queue is full and the event is lost.
    bool Push(uint32_t offset, const live::LiveEvent& event);

    // The next count frames.
    void Produce(float* left, float* right, uint32_t count);

    // Frames from an event to its first sound: one block.
    uint32_t Latency() const { return static_cast<uint32_t>(renderer_.BlockLength()); }

private:
    void Accept(const float* left, const float* right, int32_t count) override;

    live::BlockRenderer renderer_;
    live::StereoFifo fifo_;
    int64_t frame_ = 0;  // first frame of the next Produce
};

}  // namespace web
