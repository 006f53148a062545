// A seek from another thread, as the render thread takes it up: what the ring holds then
// is discarded, and those frames, written before the seek, go unheard. The render thread
// takes one seek at a time, each once the callback has stepped past the frames the one
// before discarded, so that the recording learns what each seek skipped.
#pragma once

#include <atomic>
#include <cstdint>

#include "frame_ring.h"
#include "output_state.h"

namespace host::play {

// Ring frames that a seek discarded and the callback stepped over: (from, to], by the
// ring position at which a frame has been played. Empty when from == to.
struct UnheardFrames {
    uint64_t from = 0;
    uint64_t to = 0;

    bool Contains(uint64_t playedBy) const { return playedBy > from && playedBy <= to; }
};

class SeekControl {
public:
    // From any thread: play on from row. The latest request wins.
    void Request(int64_t row) { row_.store(row, std::memory_order_release); }

    // Render thread. Whether a seek waits and the last discard has been stepped past.
    bool Due(const FrameRing& ring) const;
    // Takes up the waiting seek: discards what ring holds and marks state seeking.
    // Returns the row to play on from, or -1 when no seek waits any more.
    int64_t Take(FrameRing& ring, OutputState& state);
    // Whether the callback has stepped past the frames the last seek discarded.
    bool Settled(const FrameRing& ring) const { return ring.ConsumedFrames() >= staleUntil_; }
    // What the callback skipped of the last discard, once it has stepped past it, where
    // consumed is ring.ConsumedFrames() read just before. A callback that was reading on
    // as the seek came played those frames instead, and skipped nothing.
    UnheardFrames Unheard(const FrameRing& ring, uint64_t consumed) const;

private:
    std::atomic<int64_t> row_{-1};
    // Ring frames up to here were written before the last seek and go unheard.
    uint64_t staleUntil_ = 0;
};

}  // namespace host::play
