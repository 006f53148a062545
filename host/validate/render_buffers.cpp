#include "host/validate/render_buffers.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "host/validate/random.h"

namespace host::validate {
namespace {

// A quiet NaN with a payload of its own: no machine writes it by chance, and a machine
// that reads a guard sample gets a value that shows up as non-finite output.
constexpr uint32_t kGuardBits = 0x7FC0DEADu;
constexpr float kFullScale = 32768.0f;  // host scale of a full-level sample

bool HoldsGuard(std::span<const float> samples) {
    return std::all_of(samples.begin(), samples.end(),
                       [](float s) { return std::bit_cast<uint32_t>(s) == kGuardBits; });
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
            Random random(static_cast<uint64_t>(static_cast<uint32_t>(inputSeed)) * 2654435761u);
            for (float& s : left) s = random.Signal() * kFullScale;
            if (input == RenderInput::kMonoNoise) {
                std::copy(left.begin(), left.end(), right.begin());
            } else {
                for (float& s : right) s = random.Signal() * kFullScale;
            }
            break;
        }
    }
}

void RenderBuffers::Prepare(int32_t sampleCount, RenderInput input, int32_t inputSeed) {
    samples_ = sampleCount > 0 ? static_cast<size_t>(sampleCount) : 0;
    const size_t size = samples_ + 2 * kGuardSamples;
    if (left_.size() < size) {
        left_.resize(size);
        right_.resize(size);
    }
    const float guard = std::bit_cast<float>(kGuardBits);
    std::fill(left_.begin(), left_.end(), guard);
    std::fill(right_.begin(), right_.end(), guard);
    FillInput({LeftData(), samples_}, {RightData(), samples_}, input, inputSeed);
}

bool RenderBuffers::GuardsIntact() const {
    const auto intact = [this](const std::vector<float>& buffer) {
        const std::span<const float> all(buffer);
        return HoldsGuard(all.first(kGuardSamples)) &&
               HoldsGuard(all.subspan(kGuardSamples + samples_));
    };
    return intact(left_) && intact(right_);
}

SignalStats Measure(std::span<const float> left, std::span<const float> right) {
    SignalStats stats;
    for (const std::span<const float> channel : {left, right}) {
        for (size_t i = 0; i < channel.size(); ++i) {
            const float s = channel[i];
            if (!std::isfinite(s)) {
                if (stats.firstNonFinite < 0 || static_cast<int64_t>(i) < stats.firstNonFinite) {
                    stats.firstNonFinite = static_cast<int64_t>(i);
                }
            } else {
                stats.peak = std::max(stats.peak, static_cast<double>(std::fabs(s)));
            }
        }
    }
    return stats;
}

bool SameBits(std::span<const float> a, std::span<const float> b) {
    if (a.size() != b.size()) return false;
    return a.empty() || std::memcmp(a.data(), b.data(), a.size_bytes()) == 0;
}

}  // namespace host::validate
