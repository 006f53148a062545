/*
 * Passes stereo frames between two threads by means of counters that only grow; written minus
 * consumed is the number of frames queued. The producer asks FreeFrames, then calls Write, and the
 * consumer calls Read, which first jumps past whatever DiscardWritten marked stale. A release
 * store of a counter pairs with an acquire load on the other side, so the samples are in place
 * before the count that covers them is seen.
 */
#include "frame_ring.h"

#include <algorithm>
#include <bit>

namespace host::play {

// Asking for 1000 frames gives 1024, so 2048 floats and a mask of 1023; asking for 0 gives one
// frame.
FrameRing::FrameRing(size_t capacityFrames)
    : samples_(std::bit_ceil(std::max<size_t>(capacityFrames, 1)) * kChannels),
      mask_(std::bit_ceil(std::max<size_t>(capacityFrames, 1)) - 1) {}

size_t FrameRing::FreeFrames() const {
    const uint64_t written = written_.load(std::memory_order_relaxed);
    const uint64_t consumed = consumed_.load(std::memory_order_acquire);
    return CapacityFrames() - static_cast<size_t>(written - consumed);
}

void FrameRing::Write(const float* interleaved, size_t frames) {
    uint64_t position = written_.load(std::memory_order_relaxed);
    for (size_t frame = 0; frame < frames; ++frame, ++position) {
        // With a mask of 1023, position 1025 wraps to frame 1, which is floats 2 and 3.
        const size_t slot = static_cast<size_t>(position & mask_) * kChannels;
        samples_[slot] = interleaved[frame * kChannels];
        samples_[slot + 1] = interleaved[frame * kChannels + 1];
    }
    written_.store(position, std::memory_order_release);
}

void FrameRing::DiscardWritten() {
    discardUpTo_.store(written_.load(std::memory_order_relaxed), std::memory_order_release);
}

void FrameRing::SkipDiscarded() {
    const uint64_t discardUpTo = discardUpTo_.load(std::memory_order_acquire);
    const uint64_t consumed = consumed_.load(std::memory_order_relaxed);
    if (discardUpTo > consumed) {
        // With 100 consumed and a discard at 500, the range 100 to 500 is stored before consumed_
        // is released, so a thread that sees 500 consumed also sees the range.
        skippedFrom_.store(consumed, std::memory_order_relaxed);
        skippedTo_.store(discardUpTo, std::memory_order_relaxed);
        consumed_.store(discardUpTo, std::memory_order_release);
    }
}

size_t FrameRing::Read(float* interleaved, size_t frames) {
    SkipDiscarded();
    uint64_t position = consumed_.load(std::memory_order_relaxed);
    // Loaded after the skip, this count is at least the discard point, so the subtraction below
    // cannot wrap.
    const uint64_t written = written_.load(std::memory_order_acquire);
    const size_t count = std::min(frames, static_cast<size_t>(written - position));
    for (size_t frame = 0; frame < count; ++frame, ++position) {
        const size_t slot = static_cast<size_t>(position & mask_) * kChannels;
        interleaved[frame * kChannels] = samples_[slot];
        interleaved[frame * kChannels + 1] = samples_[slot + 1];
    }
    consumed_.store(position, std::memory_order_release);
    return count;
}

}  // namespace host::play
