// A generator machine played live at any host rate: events stamped with host frames go
// in, host-rate stereo comes out, in portions of any length.
//
// The machine runs at its own machines::kSampleRate in fixed blocks cut at events
// (BlockRenderer). A block can only be rendered once every event inside it is known, so
// the output runs a fixed latency behind the events: one block at the machine's rate,
// where the samples are the machine's own to the bit; at any other rate the blocks pass
// through a Resampler and the latency adds what it holds back. There an event acts at
// the machine frame nearest its host frame, so it sounds within half a machine frame
// of the latency after it. Nothing allocates after Open.
#pragma once

#include <cstdint>
#include <memory>

#include "block_renderer.h"
#include "resampler.h"
#include "stereo_fifo.h"

namespace live {

class LiveStream final : private BlockSink {
public:
    LiveStream(machines::Machine& machine, MidiVoices* midi,
               int32_t blockLength = kDefaultBlockLength);

    // Prepares output at hostRate. False when no converter can be had for that rate.
    bool Open(double hostRate);

    // Queues an event at host frame offset of the next Produce call (0 is its first
    // frame). Offsets must not decrease between Produce calls. False when the queue is
    // full and the event is lost.
    bool Push(uint32_t offset, const LiveEvent& event);

    // The next count host frames.
    void Produce(float* left, float* right, uint32_t count);

    // Host frames from an event to its first sound (to the nearest machine frame at
    // other rates than the machine's).
    uint32_t Latency() const { return latency_; }
    // Frames that had to be filled with silence because the machine fell behind; 0
    // unless something is wrong.
    uint64_t Shortfall() const { return shortfall_; }

private:
    void Accept(const float* left, const float* right, int32_t count) override;
    int64_t MachineFrame(int64_t hostFrame) const;

    BlockRenderer renderer_;
    bool resampling_ = false;
    Resampler resampler_;
    std::unique_ptr<StereoFifo> fifo_;
    std::unique_ptr<float[]> converted_;  // two channels of the resampler's output
    size_t convertedCapacity_ = 0;
    double hostRate_ = machines::kSampleRate;
    int64_t hostFrame_ = 0;  // first host frame of the next Produce
    uint32_t latency_ = 0;
    uint64_t shortfall_ = 0;
};

}  // namespace live
