// The vibrato of a voice: a sine of the Render calls that moves both oscillators'
// increments while a vibrato command plays. Its offset changes once per Render call;
// every sample of the block adds the same offset to the phase advances. The offset lives
// in the voice's lane (kVibratoRow), where the sample loop reads it.
#pragma once

#include <cstdint>

namespace velvane {

struct Vibrato {
    bool on = false;
    float depth = 0.0f;  // table entries per sample
    float speed = 0.0f;  // radians per Render call
    float phase = 0.0f;  // radians

    // Depth and speed in sixteenths, as the command's two nibbles give them.
    void Start(int32_t depthSteps, int32_t speedSteps);
    void Stop() { on = false; }
    // Once per Render call while on: returns the offset at the current phase (table
    // entries per sample), then the phase moves on.
    float Step();
};

}  // namespace velvane
