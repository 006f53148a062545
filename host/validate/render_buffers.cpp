/*
 * Lays out each channel as guard, block, guard, and judges what the buffers hold after a call.
 * Prepare writes the guards and the input and remembers the block length and the pattern.
 * GuardsIntact computes the same guard values again from those two, so it must follow a Prepare
 * and answers for the latest one only. Measure and SameBits keep no state and work on any spans of
 * samples.
 */
#include "host/validate/render_buffers.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "host/validate/random.h"
#include "interface/contract.h"

namespace host::validate {
namespace {

// Which guard positions a stretch of guard samples holds: before and after the block,
// in the left and the right channel.
enum GuardStretch : size_t { kLeftBefore = 0, kLeftAfter = 1, kRightBefore = 2, kRightAfter = 3 };

// The stretch number times the stretch length offsets the positions, so that no two stretches
// share one: with 64 samples, sample 5 of kRightAfter has position 3 * 64 + 5 = 197.
void FillGuards(std::span<float> samples, uint32_t pattern, GuardStretch stretch) {
    for (size_t i = 0; i < samples.size(); ++i) {
        samples[i] = RenderBuffers::GuardValue(pattern, stretch * samples.size() + i);
    }
}

// Needs the same pattern and stretch that FillGuards had, since the expected values are computed
// again and not kept.
bool HoldsGuards(std::span<const float> samples, uint32_t pattern, GuardStretch stretch) {
    for (size_t i = 0; i < samples.size(); ++i) {
        const float expected = RenderBuffers::GuardValue(pattern, stretch * samples.size() + i);
        if (std::bit_cast<uint32_t>(samples[i]) != std::bit_cast<uint32_t>(expected)) return false;
    }
    return true;
}

}  // namespace

void RenderBuffers::FillInput(std::span<float> left, std::span<float> right, RenderInput input,
                              int32_t inputSeed) {
    switch (input) {
        case RenderInput::kZero:
            std::fill(left.begin(), left.end(), 0.0f);
            std::fill(right.begin(), right.end(), 0.0f);
            break;
        case RenderInput::kSteady:
            std::fill(left.begin(), left.end(), kSteadyInput);
            std::fill(right.begin(), right.end(), -kSteadyInput);
            break;
        case RenderInput::kNoise:
        case RenderInput::kMonoNoise: {
            // The cast through uint32_t keeps a negative seed from being sign-extended: -1 becomes
            // 4294967295. The left channel is drawn in full first, so one seed and length give
            // both noise inputs the same left channel.
            Random random(static_cast<uint64_t>(static_cast<uint32_t>(inputSeed)) * 2654435761u);
            for (float& s : left) s = random.Signal() * machines::kFullScale;
            if (input == RenderInput::kMonoNoise) {
                std::copy(left.begin(), left.end(), right.begin());
            } else {
                for (float& s : right) s = random.Signal() * machines::kFullScale;
            }
            break;
        }
    }
}

float RenderBuffers::GuardValue(uint32_t pattern, size_t position) {
    // A hash of pattern and position gives the sign, a binary exponent from 2^-4 to 2^11
    // and the mantissa: values from 1/16 to 4096 in magnitude, around a voice's level
    // in host scale, where an added sample of a machine changes the low bits at least.
    uint32_t h = pattern * 0x9E3779B9u + static_cast<uint32_t>(position) * 0x85EBCA6Bu + 1u;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 13;
    const uint32_t sign = h & 0x80000000u;
    // Four hash bits give 123 to 138. The field is thus neither 0 nor 255, so no guard is zero,
    // subnormal, infinite or NaN, whatever the hash.
    const uint32_t exponent = 123u + ((h >> 23) & 0xFu);  // biased: 2^-4 .. 2^11
    const uint32_t mantissa = h & 0x7FFFFFu;
    return std::bit_cast<float>(sign | exponent << 23 | mantissa);
}

void RenderBuffers::Prepare(int32_t sampleCount, RenderInput input, int32_t inputSeed,
                            uint32_t guardPattern) {
    samples_ = sampleCount > 0 ? static_cast<size_t>(sampleCount) : 0;
    guardPattern_ = guardPattern;
    const size_t size = samples_ + 2 * kGuardSamples;
    // Both vectors grow together, so one size stands for both. They do not shrink: after a block
    // of 1024 samples, one of 256 uses the first 384 of 1152 elements, which is why the spans
    // below take size and not the vectors' own length.
    if (left_.size() < size) {
        left_.resize(size);
        right_.resize(size);
    }
    const std::span<float> left(left_.data(), size), right(right_.data(), size);
    FillGuards(left.first(kGuardSamples), guardPattern, kLeftBefore);
    FillGuards(left.subspan(kGuardSamples + samples_, kGuardSamples), guardPattern, kLeftAfter);
    FillGuards(right.first(kGuardSamples), guardPattern, kRightBefore);
    FillGuards(right.subspan(kGuardSamples + samples_, kGuardSamples), guardPattern, kRightAfter);
    FillInput({LeftData(), samples_}, {RightData(), samples_}, input, inputSeed);
}

bool RenderBuffers::GuardsIntact() const {
    const size_t size = samples_ + 2 * kGuardSamples;
    const std::span<const float> left(left_.data(), size), right(right_.data(), size);
    const uint32_t p = guardPattern_;
    return HoldsGuards(left.first(kGuardSamples), p, kLeftBefore) &&
           HoldsGuards(left.subspan(kGuardSamples + samples_, kGuardSamples), p, kLeftAfter) &&
           HoldsGuards(right.first(kGuardSamples), p, kRightBefore) &&
           HoldsGuards(right.subspan(kGuardSamples + samples_, kGuardSamples), p, kRightAfter);
}

SignalStats Measure(std::span<const float> left, std::span<const float> right) {
    SignalStats stats;
    for (const std::span<const float> channel : {left, right}) {
        for (size_t i = 0; i < channel.size(); ++i) {
            const float s = channel[i];
            if (!std::isfinite(s)) {
                // The channels are scanned one after the other, so a hit on the right replaces one
                // on the left only at a lower index: NaN at 40 on the left and at 12 on the right
                // gives 12.
                if (stats.firstNonFinite < 0 || static_cast<int64_t>(i) < stats.firstNonFinite) {
                    stats.firstNonFinite = static_cast<int64_t>(i);
                }
            } else {
                stats.peak = std::max(stats.peak, static_cast<double>(std::fabs(s)));
                if (std::fpclassify(s) == FP_SUBNORMAL &&
                    (stats.firstSubnormal < 0 || static_cast<int64_t>(i) < stats.firstSubnormal)) {
                    stats.firstSubnormal = static_cast<int64_t>(i);
                    stats.subnormal = s;
                }
            }
        }
    }
    return stats;
}

bool SameBits(std::span<const float> a, std::span<const float> b) {
    if (a.size() != b.size()) return false;
    // Empty spans may hold null pointers, which memcmp must not be given even for a length of
    // zero.
    return a.empty() || std::memcmp(a.data(), b.data(), a.size_bytes()) == 0;
}

}  // namespace host::validate
