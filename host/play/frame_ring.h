// A single-producer, single-consumer ring of stereo frames between the render thread
// and the audio callback. Neither side ever waits, locks or allocates: the producer
// writes only into frames the consumer has released, the consumer reads only frames
// the producer has published.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace host::play {

class FrameRing {
public:
    static constexpr size_t kChannels = 2;

    // Room for at least capacityFrames frames (rounded up to a power of two).
    explicit FrameRing(size_t capacityFrames);
    FrameRing(const FrameRing&) = delete;
    FrameRing& operator=(const FrameRing&) = delete;

    size_t CapacityFrames() const { return mask_ + 1; }

    // Producer side. Frames the producer may write now.
    size_t FreeFrames() const;
    // Appends frames interleaved frames (left, right); frames must not exceed FreeFrames().
    void Write(const float* interleaved, size_t frames);
    // Everything written so far goes unheard: the consumer skips it on its next call.
    // A seek uses this so that what plays next is the new position, not the old queue.
    void DiscardWritten();

    // Consumer side. Copies up to frames frames into interleaved and returns how many
    // it copied; stale frames (see DiscardWritten) are skipped first.
    size_t Read(float* interleaved, size_t frames);
    // Skips stale frames without reading anything, e.g. while output is paused.
    void SkipDiscarded();

    // Frames ever written and ever consumed (read or skipped); either side may ask.
    uint64_t WrittenFrames() const { return written_.load(std::memory_order_acquire); }
    uint64_t ConsumedFrames() const { return consumed_.load(std::memory_order_acquire); }
    // The frames the consumer skipped the last time it skipped, from and to. A consumer
    // that had begun reading before a discard may read on past its point instead, and
    // then skips nothing: SkippedTo() then still tells of an earlier discard. Read
    // after ConsumedFrames().
    uint64_t SkippedFrom() const { return skippedFrom_.load(std::memory_order_relaxed); }
    uint64_t SkippedTo() const { return skippedTo_.load(std::memory_order_relaxed); }

private:
    std::vector<float> samples_;
    size_t mask_ = 0;
    // Each counter has one writer; keeping them on separate cache lines spares the two
    // threads from fighting over one line on every block.
    alignas(64) std::atomic<uint64_t> written_{0};
    alignas(64) std::atomic<uint64_t> consumed_{0};
    alignas(64) std::atomic<uint64_t> discardUpTo_{0};
    std::atomic<uint64_t> skippedFrom_{0};
    std::atomic<uint64_t> skippedTo_{0};
};

}  // namespace host::play
