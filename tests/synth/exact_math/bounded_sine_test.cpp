// The quick sine against the correctly rounded one: its error over its whole range
// stays below a quarter of the stated bound, and deciding a monotone map through it
// gives the map of the correctly rounded sine, also where the bound leaves the result
// in doubt.

#include "synth/exact_math/bounded_sine.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>

namespace velvane {
namespace {

// Every float phase the LFO and vibrato can hold in [0, 8), thinned out, and doubles
// at random over the whole range, both signs.
template <class Check>
void ForAngles(Check check) {
    for (uint32_t bits = 0; bits <= std::bit_cast<uint32_t>(8.0f); bits += 331)
        check(static_cast<double>(std::bit_cast<float>(bits)));
    std::mt19937_64 rng(13);
    std::uniform_real_distribution<double> angle(-kBoundedSinRange, kBoundedSinRange);
    for (int i = 0; i < 50000; ++i) check(angle(rng));
    for (double x : {kBoundedSinRange, -kBoundedSinRange, 0.0, -0.0})  // the ends
        check(x);
}

TEST(BoundedSineTest, ErrorStaysBelowAQuarterOfTheBound) {
    double worst = 0.0;
    double worstAt = 0.0;
    ForAngles([&](double x) {
        const double error = std::fabs(BoundedSin(x) - ExactSin(x));
        if (error > worst) {
            worst = error;
            worstAt = x;
        }
    });
    EXPECT_LT(worst, kBoundedSinError / 4) << "at " << worstAt;
}

// Maps as the synthesizer uses them (a truncated cutoff index, a float product, also
// with a zero and a NaN factor), and one fine enough that the bound often leaves it in
// doubt, which must then take the correctly rounded sine.
TEST(BoundedSineTest, DecidedMapsEqualTheMapOfTheExactSine) {
    const auto index = [](double s) { return static_cast<int32_t>(s * 120.0 + 121.0); };
    const auto product = [](float depth) {
        return [depth](double s) { return static_cast<float>(s * depth); };
    };
    const auto fine = [](double s) { return static_cast<int64_t>(std::floor(s * 0x1p45)); };
    int64_t mismatches = 0;
    ForAngles([&](double x) {
        const double exact = ExactSin(x);
        mismatches += MapOfExactSin(x, index) != index(exact);
        for (float depth : {0.1875f, -0.9375f, 0.0f, std::nanf("")}) {
            const float decided = MapOfExactSin(x, product(depth));
            mismatches +=
                std::bit_cast<uint32_t>(decided) != std::bit_cast<uint32_t>(product(depth)(exact));
        }
        mismatches += MapOfExactSin(x, fine) != fine(exact);
    });
    EXPECT_EQ(mismatches, 0);
}

}  // namespace
}  // namespace velvane
