// What the callback played, handed on in the host's scale as rendered, in order, a
// little after it played: the render thread keeps each song frame it sends into the
// ring until the callback has taken the ring past it. What a seek skipped, and what the
// ring still held when playback stopped, is never heard and never handed on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "seek_control.h"

namespace host::play {

// Receives what was heard, e.g. to record it (the player's RecordingWriter, which only
// queues it). Called on the render thread, and a last time from RenderThread::Stop; may
// throw to end playback.
using Recorder = std::function<void(const float* left, const float* right, int32_t count)>;

class RecordingTap {
public:
    // Without a recorder the tap keeps nothing. capacity is the most frames that can
    // be on their way: in the ring, or one Render call away from it.
    RecordingTap(Recorder recorder, size_t capacity);

    bool Records() const { return static_cast<bool>(recorder_); }

    // Keeps frames song frames about to go into the ring.
    void Keep(const float* left, const float* right, size_t frames);
    // The frames kept last went into the ring from ringStart on as deviceFrames frames:
    // one for one at the songs' rate, in proportion when resampled.
    void Sent(uint64_t ringStart, size_t deviceFrames);
    // Hands the recorder what the callback has played by consumed, leaving out unheard.
    void Deliver(uint64_t consumed, UnheardFrames unheard);

private:
    Recorder recorder_;
    // The song's frames kept but not yet played, oldest at head_, each with the ring
    // position by which it has been played; and the recorder's buffers.
    std::vector<float> keptLeft_, keptRight_;
    std::vector<uint64_t> playedBy_;
    size_t head_ = 0;
    size_t size_ = 0;
    size_t lastFirst_ = 0;  // where the frames kept last begin, and how many
    size_t lastCount_ = 0;
    std::vector<float> heardLeft_, heardRight_;
};

}  // namespace host::play
