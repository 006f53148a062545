// The AVX-512 lanes round a plain sample's values to float on their bit patterns. Against
// the conversions, for every kind of value that rounding meets in the filter's band:
// ties to even in both directions, a carry into the exponent, signs, zeros.
#if defined(__x86_64__)
#pragma GCC target("avx512f")
// As where the lanes are built: g++ 12 takes the undefined upper halves inside some
// AVX-512 intrinsics for uninitialised values.
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#if defined(__x86_64__)
#include "synth/lanes/avx512_lanes.h"

namespace velvane {
namespace {

uint64_t Bits(double x) { return std::bit_cast<uint64_t>(x); }

TEST(LaneRoundingTest, BitPatternRoundingMatchesTheConversions) {
    if (!__builtin_cpu_supports("avx512f")) GTEST_SKIP() << "this processor lacks avx512";
    const double ulp = 0x1p-23;  // of a float in [1, 2)
    std::vector<double> values = {0.0,
                                  -0.0,
                                  1.0,
                                  1.0 + ulp / 2,            // tie, even below: rounds down
                                  1.0 + 1.5 * ulp,          // tie, odd below: rounds up
                                  1.0 + ulp / 2 + 0x1p-52,  // just past a tie
                                  1.0 + ulp / 2 - 0x1p-52,  // just short of one
                                  2.0 - ulp / 4,            // rounds up into the next exponent
                                  1.00001e-5,
                                  9e5,
                                  123456.789,
                                  std::nextafter(1.0, 2.0)};
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> magnitude(-5.0, 5.9);
    for (int i = 0; i < 100000; ++i) {
        // Every significand pattern, and every tie, in the band's exponents.
        double x = std::pow(10.0, magnitude(rng));
        if (i % 4 == 0) {  // a tie: of the 29 bits a float drops, only the first is set
            x = std::bit_cast<double>((Bits(x) & ~((uint64_t{1} << 28) - 1)) | uint64_t{1} << 28);
        }
        values.push_back(i % 2 ? -x : x);
    }
    for (size_t i = 0; i + 8 <= values.size(); i += 8) {
        const Avx512Lanes x{_mm512_loadu_pd(&values[i])};
        const Avx512Lanes got = RoundNormal(x);
        const Avx512Lanes want = RoundToFloat(x);
        for (int j = 0; j < 8; ++j)
            ASSERT_EQ(Bits(got.v[j]), Bits(want.v[j])) << "at " << values[i + j];
    }
}

}  // namespace
}  // namespace velvane
#endif
