// The host's two channel buffers for one Render call, each with guard samples before
// and after the block, so that a write or an addition outside [0, sampleCount) shows up
// even where it stays inside the allocation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "host/validate/call.h"

namespace host::validate {

class RenderBuffers {
public:
    static constexpr size_t kGuardSamples = 64;

    // Sizes the buffers for sampleCount samples (none when it is below 1), fills the
    // guards from guardPattern and puts the host's input into the block. Grows only
    // here, never while a plug-in call runs.
    void Prepare(int32_t sampleCount, RenderInput input, int32_t inputSeed, uint32_t guardPattern);

    float* LeftData() { return left_.data() + kGuardSamples; }
    float* RightData() { return right_.data() + kGuardSamples; }
    std::span<const float> Left() const { return {left_.data() + kGuardSamples, samples_}; }
    std::span<const float> Right() const { return {right_.data() + kGuardSamples, samples_}; }

    // Whether every guard sample still holds, bit for bit, what Prepare put there.
    bool GuardsIntact() const;

    // Guard sample number position (0 .. 2 * kGuardSamples - 1 over both ends of both
    // channels) of a pattern: finite, non-zero and different from its neighbours, so that
    // adding anything but zero to it changes its bits, as overwriting it does.
    static float GuardValue(uint32_t pattern, size_t position);

    // The input a block of n samples gets, as Prepare lays it out (for checks that
    // compare what a machine did with what it was given).
    static void FillInput(std::span<float> left, std::span<float> right, RenderInput input,
                          int32_t inputSeed);

private:
    size_t samples_ = 0;
    uint32_t guardPattern_ = 0;
    std::vector<float> left_;
    std::vector<float> right_;
};

// Peak magnitude, the first sample that is NaN or infinite and the first that is
// subnormal (non-zero and below the smallest normal float), over both channels.
struct SignalStats {
    double peak = 0.0;
    int64_t firstNonFinite = -1;  // sample index, or -1
    int64_t firstSubnormal = -1;  // sample index of a number below the normal range, or -1
    float subnormal = 0.0f;       // its value
    bool Finite() const { return firstNonFinite < 0; }
};
SignalStats Measure(std::span<const float> left, std::span<const float> right);

// Bit for bit the same samples (NaN payloads and signed zeros included).
bool SameBits(std::span<const float> a, std::span<const float> b);

}  // namespace host::validate
