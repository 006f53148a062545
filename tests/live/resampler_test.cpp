#include "live/resampler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "conversion_measures.h"
#include "host/validate/traffic_counter.h"

namespace live {
namespace {

constexpr double kRate = 44100.0;
// Output rates on both sides of the input's, of both kinds: ratios of whole rates with
// a table for each phase (48, 22.05, 8 and 96 kHz), and those that interpolate between
// phases (384 kHz, whose fraction 1280/147 is too fine for a table, and a rate that
// is no whole number).
constexpr double kOutputRates[] = {48000.0, 22050.0, 8000.0, 96000.0, 384000.0, 47999.5};

// The whole signal through a resampler opened for portions of portion frames.
std::vector<float> Convert(Resampler& resampler, const std::vector<float>& in, size_t portion) {
    std::vector<float> out, outLeft(resampler.OutputCapacity(portion)), outRight(outLeft.size());
    for (size_t at = 0; at < in.size(); at += portion) {
        const size_t count = std::min(portion, in.size() - at);
        const size_t made =
            resampler.Process(&in[at], &in[at], count, outLeft.data(), outRight.data());
        out.insert(out.end(), outLeft.begin(), outLeft.begin() + static_cast<long>(made));
    }
    return out;
}

TEST(Resampler, KeepsTheFrequencyAndHoldsBackNoMoreThanItSaysWithoutAllocating) {
    for (const double rate : kOutputRates) {
        SCOPED_TRACE(rate);
        Resampler resampler;
        ASSERT_TRUE(resampler.Open(kRate, rate, 100));
        std::vector<float> in(44100), outL(resampler.OutputCapacity(100)), outR(outL.size());
        const double kTwoPi = 6.283185307179586;
        for (size_t i = 0; i < in.size(); ++i) {
            in[i] = static_cast<float>(std::sin(kTwoPi * 1000.0 * static_cast<double>(i) / kRate));
        }
        std::vector<float> out;
        out.reserve(static_cast<size_t>(2 * rate));
        host::validate::TrafficScope traffic;
        for (size_t at = 0; at < in.size(); at += 100) {
            const size_t made = resampler.Process(&in[at], &in[at], 100, outL.data(), outR.data());
            out.insert(out.end(), outL.begin(), outL.begin() + static_cast<long>(made));
            const double due = static_cast<double>(at + 100) * resampler.Ratio();
            ASSERT_GE(static_cast<double>(out.size()),
                      due - static_cast<double>(resampler.HeldBack()));
            ASSERT_LE(static_cast<double>(out.size()), due + 1.0);
        }
        EXPECT_EQ(traffic.Stop().allocations, 0u);
        // Upward zero crossings, interpolated, over the settled part of the output.
        std::vector<double> crossings;
        const auto settle = static_cast<size_t>(rate / 10);
        for (size_t i = settle; i + 1 < out.size() - settle; ++i) {
            if (out[i] < 0 && out[i + 1] >= 0)
                crossings.push_back(static_cast<double>(i) + out[i] / (out[i] - out[i + 1]));
        }
        ASSERT_GT(crossings.size(), 100u);
        const double hz = rate * static_cast<double>(crossings.size() - 1) /
                          (crossings.back() - crossings.front());
        EXPECT_NEAR(hz, 1000.0, 0.01);
    }
}

// The output is in time with the input: an impulse at input frame i peaks at output
// frame i * ratio, whatever the phase of the output frames around it. The peak is the
// centre of the response's energy, which its symmetry puts on its axis.
TEST(Resampler, AnImpulsePeaksAtItsOwnTimeAtTheOutputRate) {
    for (const double rate : kOutputRates) {
        SCOPED_TRACE(rate);
        Resampler resampler;
        ASSERT_TRUE(resampler.Open(kRate, rate, 256));
        std::vector<float> in(40000, 0.0f);
        const std::vector<size_t> impulses = {0, 3000, 6001, 9002, 12345, 17777, 25003, 31010};
        for (const size_t at : impulses) in[at] = 1.0f;
        const std::vector<float> out = Convert(resampler, in, 256);
        // Half the filter's reach around each impulse, in output frames.
        const double reach = static_cast<double>(resampler.HeldBack()) + 2.0;
        for (const size_t at : impulses) {
            SCOPED_TRACE(at);
            const double due = static_cast<double>(at) * resampler.Ratio();
            const auto from = static_cast<size_t>(std::max(0.0, std::ceil(due - reach)));
            const double centre =
                live_test::EnergyCentre(out, from, static_cast<size_t>(due + reach) + 1);
            if (at == 0) {
                // The first output frame is the stream's first instant: an impulse there
                // comes out at once, at its peak. (With the stream's start inside the
                // filter, the response lacks its early half, and so its symmetry.)
                const auto peak =
                    std::max_element(out.begin(), out.begin() + static_cast<long>(reach),
                                     [](float a, float b) { return std::fabs(a) < std::fabs(b); });
                EXPECT_EQ(peak, out.begin());
            } else {
                EXPECT_NEAR(centre, due, 0.01);
            }
        }
    }
}

// The figures docs/performance.md quotes, as a floor. Measured: flat (within 0.1 dB) to
// 18.7 kHz and all else 111 dB down with a table per phase, 94 dB between phases; at
// 32 kHz flat to 13.6 kHz, with aliases 64 dB down at worst.
TEST(Resampler, TheSweepIsFlatToNearTwentyKilohertzAndAllElseFarDown) {
    struct Case {
        double rate;
        double flatToHz;
        double restDb;
    };
    for (const Case& c : {Case{48000.0, 18500.0, -105.0}, Case{47999.5, 18500.0, -90.0},
                          Case{96000.0, 18500.0, -105.0}, Case{32000.0, 13500.0, -100.0}}) {
        SCOPED_TRACE(c.rate);
        const live_test::SweepFigures figures = live_test::MeasureSweep(
            [&](const std::vector<float>& in) {
                Resampler resampler;
                EXPECT_TRUE(resampler.Open(kRate, c.rate, 256));
                return Convert(resampler, in, 256);
            },
            kRate, c.rate);
        EXPECT_LT(figures.rippleDb, 0.01);
        EXPECT_GE(figures.flatToHz, c.flatToHz);
        EXPECT_LT(figures.worstRestDb, c.restDb);
        if (c.rate < kRate) {
            EXPECT_LT(figures.worstAliasDb, -60.0);
        }
    }
}

TEST(Resampler, RefusesRatiosBeyondTheFiltersRange) {
    Resampler resampler;
    EXPECT_FALSE(resampler.Open(kRate, kRate / 100.0, 256));
    EXPECT_FALSE(resampler.Open(kRate, kRate * 65.0 + 0.5, 256));
    EXPECT_FALSE(resampler.Open(kRate, 0.0, 256));
    EXPECT_FALSE(resampler.Open(kRate, 48000.0, 0));
    EXPECT_TRUE(resampler.Open(kRate, 48000.0, 256));
}

}  // namespace
}  // namespace live
