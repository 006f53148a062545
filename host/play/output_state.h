// What the audio callback does with the ring, and what it and the other threads tell
// each other: pause, seek and end, the underruns and the peak. Apart from PortAudio, so
// that a test can play the callback's part.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "frame_ring.h"

namespace host::play {

// What the callback and the other threads tell each other.
struct OutputState {
    // Set by the player: the callback plays silence and consumes nothing.
    std::atomic<bool> paused{false};
    // Set by the render thread while it renders its way to a new position: silence,
    // and a ring that runs dry then is no underrun.
    std::atomic<bool> seeking{false};
    // Set by the render thread once the last frame is in the ring.
    std::atomic<bool> finished{false};
    // Counted by the callback: calls that found fewer frames than the device asked
    // for, and the frames missing in them.
    std::atomic<uint64_t> underruns{0};
    std::atomic<uint64_t> missingFrames{0};
    // Every call of the callback, whatever it played: a device that stops calling shows
    // here (see CallbackWatch).
    std::atomic<uint64_t> callbacks{0};
    // The most frames the device has asked for in one call: a ring kept less far ahead
    // cannot keep up with it.
    std::atomic<uint64_t> largestCall{0};
    // Largest magnitude played since the display last took it, as float bits.
    std::atomic<uint32_t> peakBits{0};

    // The peak since the last call, and a fresh start for the next one.
    float TakePeak();
};

// The callback's work: frames interleaved frames into output, from the ring or as
// silence, counting an underrun where the ring falls short while it should not.
// Returns the frames that came from the ring. Never allocates, locks or waits.
size_t FillFromRing(FrameRing& ring, OutputState& state, float* output, size_t frames);

}  // namespace host::play
