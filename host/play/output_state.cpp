/*
 * Serves each device request from the ring, pads what is lacking with silence, and notes underruns
 * and the peak in OutputState for the other threads. While paused it takes nothing from the ring
 * beyond skipping stale frames.
 */
#include "output_state.h"

#include <algorithm>
#include <bit>

namespace host::play {
namespace {

constexpr size_t kChannels = FrameRing::kChannels;

}  // namespace

// Reading and resetting are one exchange, so a peak stored in between cannot be lost.
float OutputState::TakePeak() { return std::bit_cast<float>(peakBits.exchange(0)); }

size_t FillFromRing(FrameRing& ring, OutputState& state, float* output, size_t frames) {
    state.callbacks.fetch_add(1, std::memory_order_relaxed);
    const size_t wanted = frames;
    if (wanted > state.largestCall.load(std::memory_order_relaxed)) {
        state.largestCall.store(wanted, std::memory_order_relaxed);  // the callback alone writes it
    }
    size_t got = 0;
    if (state.paused.load(std::memory_order_acquire)) {
        // A seek while paused must not leave the old position queued.
        ring.SkipDiscarded();
    } else {
        got = ring.Read(output, wanted);
    }
    std::fill(output + got * kChannels, output + wanted * kChannels, 0.0f);

    // With 256 frames wanted and 100 read, this counts one underrun and 156 missing frames, unless
    // a pause, a seek or the drained end of the song explains the gap.
    if (got < wanted && !state.paused.load(std::memory_order_relaxed) &&
        !state.seeking.load(std::memory_order_acquire) &&
        !(state.finished.load(std::memory_order_acquire) &&
          ring.ConsumedFrames() == ring.WrittenFrames())) {
        state.underruns.fetch_add(1, std::memory_order_relaxed);
        state.missingFrames.fetch_add(wanted - got, std::memory_order_relaxed);
    }

    float peak = 0.0f;
    for (size_t i = 0; i < got * kChannels; ++i) {
        const float magnitude = output[i] < 0.0f ? -output[i] : output[i];
        if (magnitude > peak) peak = magnitude;
    }
    // Only the display competes, and it only ever resets to 0.
    uint32_t previous = state.peakBits.load(std::memory_order_relaxed);
    // A failed exchange reloads previous, so the loop ends once the stored peak is at least this
    // one.
    while (std::bit_cast<float>(previous) < peak &&
           !state.peakBits.compare_exchange_weak(previous, std::bit_cast<uint32_t>(peak),
                                                 std::memory_order_relaxed)) {
    }
    return got;
}

}  // namespace host::play
