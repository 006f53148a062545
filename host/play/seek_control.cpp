/*
 * Passes a requested row to the render thread and tracks which ring frames it made stale: Due
 * gates Take, and Unheard then reports the range the callback skipped.
 */
#include "seek_control.h"

namespace host::play {

bool SeekControl::Due(const FrameRing& ring) const {
    return row_.load(std::memory_order_acquire) >= 0 && Settled(ring);
}

int64_t SeekControl::Take(FrameRing& ring, OutputState& state) {
    // Swapping in -1 claims the request once; a later one waits for the next Take.
    const int64_t row = row_.exchange(-1, std::memory_order_acq_rel);
    if (row < 0) return row;
    state.seeking.store(true, std::memory_order_release);
    ring.DiscardWritten();
    staleUntil_ = ring.WrittenFrames();
    return row;
}

UnheardFrames SeekControl::Unheard(const FrameRing& ring, uint64_t consumed) const {
    const bool skipped =
        staleUntil_ > 0 && consumed >= staleUntil_ && ring.SkippedTo() == staleUntil_;
    if (!skipped) return {};
    return {ring.SkippedFrom(), staleUntil_};
}

}  // namespace host::play
