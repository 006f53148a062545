// Cost of the correctly rounded pow, sin and tan next to the C library's, per call, on
// the arguments the synthesizer gives them: note pitches, the filter's cutoff map, the
// sine table, the LFO and vibrato phases, filter angles; and of the 256-bit fallback
// on the same arguments, as it runs when the fast path cannot settle the rounding.
//
// Counters: time_per_call (seconds, with an SI prefix: "62n" is 62 ns), and
// fallbacks_per_million, how often the fast path cannot settle the rounding over a
// million arguments of the range (counted apart from the timing).

#include <benchmark/benchmark.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "synth/exact_math/exact_math.h"
#include "synth/exact_math/exact_math_estimates.h"
#include "synth/exact_math/wide_float.h"

namespace {

namespace estimates = velvane::exact_math_estimates;

enum class Range { kPitch, kCutoffMap, kGeneralPow, kSineTable, kPhase, kWidePhase, kFilterAngle };

struct Argument {
    double a;  // the base of pow, the argument of sin and tan
    double b;  // the exponent of pow
};

class Sequence {
public:
    double Next() {  // in [0, 1)
        state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<double>(state_ >> 11) * 0x1p-53;
    }

private:
    uint64_t state_ = 0x9E3779B97F4A7C15ull;
};

std::vector<Argument> Arguments(Range range, int count) {
    const double oneTwelfth = std::bit_cast<double>(0x3FB5555555555555ull);
    const double oneOver240 = std::bit_cast<double>(0x3F71111111111111ull);
    const double piOver1024 = std::bit_cast<double>(0x3F6921FB54442D18ull);
    Sequence random;
    std::vector<Argument> args;
    for (int i = 0; i < count; ++i) {
        switch (range) {
            case Range::kPitch:  // a float pitch in semitones
                args.push_back(
                    {2.0, static_cast<float>(-60.0 + 260.0 * random.Next()) * oneTwelfth});
                break;
            case Range::kCutoffMap:  // cutoff index 1..240
                args.push_back({32.0, (1 + i % 240) * oneOver240});
                break;
            case Range::kGeneralPow:  // a base that is no power of two takes a logarithm too
                args.push_back({0.5 + 3.0 * random.Next(), -20.0 + 40.0 * random.Next()});
                break;
            case Range::kSineTable: args.push_back({(i % 2100) * piOver1024, 0.0}); break;
            case Range::kPhase:  // float phase in [0, 2 pi]
                args.push_back({static_cast<float>(6.2831855 * random.Next()), 0.0});
                break;
            case Range::kWidePhase:  // float in [-1e6, 1e6]
                args.push_back({static_cast<float>(-1e6 + 2e6 * random.Next()), 0.0});
                break;
            case Range::kFilterAngle:  // f / rate * 2 pi * 0.5, f from 33 Hz to Nyquist
                args.push_back(
                    {(33.0 + 22017.0 * random.Next()) / 44100.0 * 6.2831854820251465 * 0.5, 0.0});
                break;
        }
    }
    return args;
}

bool IsPow(Range range) {
    return range == Range::kPitch || range == Range::kCutoffMap || range == Range::kGeneralPow;
}
bool IsTan(Range range) { return range == Range::kFilterAngle; }

// Whether the fast path settles the rounding of this argument.
bool Settles(Range range, const Argument& arg) {
    double r;
    if (range == Range::kGeneralPow) {  // as the exact pow: t = y log2(a), with its error
        const auto log2a = estimates::Log2Estimate(arg.a);
        const auto p = velvane::double_double::TwoProduct(arg.b, log2a.hi);
        const auto t = velvane::double_double::FastTwoSum(p.hi, p.lo + arg.b * log2a.lo);
        const double tError = std::fabs(t.hi) * (estimates::kLog2Error + 0x1p-100);
        return estimates::RoundEstimate(estimates::Exp2Estimate(t, tError), &r);
    }
    if (IsPow(range)) {  // pow(2^e, y) = 2^(e y), the exponent exact as a pair
        const double e = arg.a == 2.0 ? 1.0 : 5.0;
        return estimates::RoundEstimate(
            estimates::Exp2Estimate(velvane::double_double::TwoProduct(e, arg.b), 0.0), &r);
    }
    if (arg.a < 0x1p-26 && arg.a > -0x1p-26) return true;  // returned as is
    const double x = arg.a < 0 ? -arg.a : arg.a;
    return estimates::RoundEstimate(
        IsTan(range) ? estimates::TanEstimate(x) : estimates::SinEstimate(x), &r);
}

constexpr int kTimedArguments = 4096;

benchmark::Counter PerCall(const benchmark::State& state, int callsPerIteration) {
    return benchmark::Counter(static_cast<double>(state.iterations()) * callsPerIteration,
                              benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void Exact(benchmark::State& state, Range range) {
    const std::vector<Argument> args = Arguments(range, kTimedArguments);
    for (auto _ : state) {
        for (const Argument& arg : args) {
            double r;
            if (IsPow(range)) {
                r = velvane::ExactPow(arg.a, arg.b);
            } else if (IsTan(range)) {
                r = velvane::ExactTan(arg.a);
            } else {
                r = velvane::ExactSin(arg.a);
            }
            benchmark::DoNotOptimize(r);
        }
    }
    state.SetItemsProcessed(state.iterations() * kTimedArguments);
    long unsettled = 0;
    for (const Argument& arg : Arguments(range, 1000000)) unsettled += Settles(range, arg) ? 0 : 1;
    state.counters["fallbacks_per_million"] = static_cast<double>(unsettled);
    state.counters["time_per_call"] = PerCall(state, kTimedArguments);
}

void Platform(benchmark::State& state, Range range) {
    const std::vector<Argument> args = Arguments(range, kTimedArguments);
    for (auto _ : state) {
        for (const Argument& arg : args) {
            double r;
            if (IsPow(range)) {
                r = std::pow(arg.a, arg.b);
            } else if (IsTan(range)) {
                r = std::tan(arg.a);
            } else {
                r = std::sin(arg.a);
            }
            benchmark::DoNotOptimize(r);
        }
    }
    state.SetItemsProcessed(state.iterations() * kTimedArguments);
    state.counters["time_per_call"] = PerCall(state, kTimedArguments);
}

// The fallback evaluation alone, for every argument.
void Fallback(benchmark::State& state, Range range) {
    constexpr int kCount = 64;
    const std::vector<Argument> args = Arguments(range, kCount);
    for (auto _ : state) {
        for (const Argument& arg : args) {
            double r;
            if (range == Range::kGeneralPow) {
                r = velvane::wide_float::PowWide(arg.a, arg.b);
            } else if (IsPow(range)) {
                const double e = arg.a == 2.0 ? 1.0 : 5.0;
                const auto t = velvane::double_double::TwoProduct(e, arg.b);
                r = velvane::wide_float::PowerOfTwoToTheWide(t.hi, t.lo);
            } else {
                const double x = arg.a < 0 ? -arg.a : arg.a;
                if (x == 0.0) continue;
                r = IsTan(range) ? velvane::wide_float::TanWide(x)
                                 : velvane::wide_float::SinWide(x);
            }
            benchmark::DoNotOptimize(r);
        }
    }
    state.counters["time_per_call"] = PerCall(state, kCount);
}

}  // namespace

BENCHMARK_CAPTURE(Exact, pow_pitch, Range::kPitch);
BENCHMARK_CAPTURE(Platform, pow_pitch, Range::kPitch);
BENCHMARK_CAPTURE(Fallback, pow_pitch, Range::kPitch);
BENCHMARK_CAPTURE(Exact, pow_cutoff_map, Range::kCutoffMap);
BENCHMARK_CAPTURE(Platform, pow_cutoff_map, Range::kCutoffMap);
BENCHMARK_CAPTURE(Fallback, pow_cutoff_map, Range::kCutoffMap);
BENCHMARK_CAPTURE(Exact, pow_general, Range::kGeneralPow);
BENCHMARK_CAPTURE(Platform, pow_general, Range::kGeneralPow);
BENCHMARK_CAPTURE(Fallback, pow_general, Range::kGeneralPow);
BENCHMARK_CAPTURE(Exact, sin_table, Range::kSineTable);
BENCHMARK_CAPTURE(Platform, sin_table, Range::kSineTable);
BENCHMARK_CAPTURE(Exact, sin_phase, Range::kPhase);
BENCHMARK_CAPTURE(Platform, sin_phase, Range::kPhase);
BENCHMARK_CAPTURE(Fallback, sin_phase, Range::kPhase);
BENCHMARK_CAPTURE(Exact, sin_wide_phase, Range::kWidePhase);
BENCHMARK_CAPTURE(Platform, sin_wide_phase, Range::kWidePhase);
BENCHMARK_CAPTURE(Fallback, sin_wide_phase, Range::kWidePhase);
BENCHMARK_CAPTURE(Exact, tan_filter_angle, Range::kFilterAngle);
BENCHMARK_CAPTURE(Platform, tan_filter_angle, Range::kFilterAngle);
BENCHMARK_CAPTURE(Fallback, tan_filter_angle, Range::kFilterAngle);

BENCHMARK_MAIN();
