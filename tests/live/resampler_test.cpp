#include "live/resampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "host/validate/traffic_counter.h"

namespace live {
namespace {

TEST(Resampler, KeepsTheFrequencyAndHoldsBackNoMoreThanItSays) {
    Resampler resampler;
    ASSERT_TRUE(resampler.Open(44100.0, 48000.0, 100));
    std::vector<float> in(44100), outL(resampler.OutputCapacity(100)), outR(outL.size());
    const double kTwoPi = 6.283185307179586;
    for (size_t i = 0; i < in.size(); ++i) {
        in[i] = static_cast<float>(std::sin(kTwoPi * 1000.0 * static_cast<double>(i) / 44100.0));
    }
    std::vector<float> out;
    out.reserve(2 * in.size());
    host::validate::TrafficScope traffic;
    for (size_t at = 0; at < in.size(); at += 100) {
        const size_t made = resampler.Process(&in[at], &in[at], 100, outL.data(), outR.data());
        out.insert(out.end(), outL.begin(), outL.begin() + static_cast<long>(made));
        const double due = static_cast<double>(at + 100) * resampler.Ratio();
        ASSERT_GE(static_cast<double>(out.size()), due - static_cast<double>(resampler.HeldBack()));
        ASSERT_LE(static_cast<double>(out.size()), due + 1.0);
    }
    EXPECT_EQ(traffic.Stop().allocations, 0u);
    // Upward zero crossings, interpolated, over the settled part of the output.
    std::vector<double> crossings;
    for (size_t i = 4800; i + 1 < out.size() - 4800; ++i) {
        if (out[i] < 0 && out[i + 1] >= 0)
            crossings.push_back(static_cast<double>(i) + out[i] / (out[i] - out[i + 1]));
    }
    ASSERT_GT(crossings.size(), 100u);
    const double hz = 48000.0 * static_cast<double>(crossings.size() - 1) /
                      (crossings.back() - crossings.front());
    EXPECT_NEAR(hz, 1000.0, 0.01);
}

}  // namespace
}  // namespace live
