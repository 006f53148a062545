// How close the synthesizer's widest path comes to the arithmetic of its samples alone:
// a loop of our own that does only what a quiet sample of 32 voices must (two float phase
// advances and their wraps, two wave entries from their rules, the mix, the filter's
// recursion, the envelope step, the product, and the sums voice by voice into both
// channels, eight samples to a register, every rounding where the voice has one), with
// the same flags as the lanes, beside Render of the default patch with 32 voices in
// 256-sample blocks on the fastest path. No schedule, no filter update, no test for
// giving up, no call: what Render costs beyond this loop is what the rest costs.
//
// After the runs a line gives both times per voice-sample (fastest and median
// repetition) and Render's time as a multiple of the floor's.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_patches.h"
#include "synth/synth_machine.h"
#include "synth/voice_paths.h"

#pragma GCC target("avx512f")
// g++ 12 takes the deliberately undefined upper halves inside some AVX-512 intrinsics
// for uninitialised values (fixed in g++ 13); they never reach a result.
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>

namespace {

constexpr int32_t kVoices = 32;
constexpr int32_t kGroups = kVoices / 8;
constexpr int32_t kBlock = 256;
constexpr int32_t kChunk = 64;  // samples whose products wait before the sums, as Render's

// Eight voices' state, one lane each; both oscillators' float phases in one register.
struct Group {
    __m512 phases, steps;
    __m512d gain1, gain2, b0, b1, b2, a1, a2, x1, x2, y1, y2;
    __m256 level, fall;
};

Group MakeGroup(int32_t g) {
    Group s{};
    alignas(64) float phases[16], steps[16];
    for (int j = 0; j < 16; ++j) {
        phases[j] = static_cast<float>((g * 16 + j) * 37 % 2048);
        steps[j] = 1.5f + 0.37f * static_cast<float>(g * 16 + j);
    }
    s.phases = _mm512_load_ps(phases);
    s.steps = _mm512_load_ps(steps);
    s.gain1 = _mm512_set1_pd(0.25);
    s.gain2 = _mm512_set1_pd(0.125);
    s.b0 = _mm512_set1_pd(0.02);
    s.b1 = _mm512_set1_pd(0.04);
    s.b2 = _mm512_set1_pd(0.02);
    s.a1 = _mm512_set1_pd(-1.56);
    s.a2 = _mm512_set1_pd(0.64);
    s.x1 = s.x2 = s.y1 = s.y2 = _mm512_set1_pd(1.0);
    s.level = _mm256_set1_ps(0.5f);
    s.fall = _mm256_set1_ps(0.0f);
    return s;
}

__m512d RoundToFloat(__m512d x) { return _mm512_cvtps_pd(_mm512_cvtpd_ps(x)); }

// A sawtooth's rule on the entry index: the slope times the index plus the offset.
__m512d Entries(__m256i index) {
    const __m256i entry = _mm256_add_epi32(_mm256_mullo_epi32(index, _mm256_set1_epi32(32)),
                                           _mm256_set1_epi32(-32768));
    return _mm512_cvtepi32_pd(entry);
}

// One sample of a group: its eight products, lane j for voice j.
__m512d Sample(Group& s) {
    const __m512 cycle = _mm512_set1_ps(2048.0f);
    // The indices, (phase - 0.5) rounded to nearest.
    const __m512i index = _mm512_cvtps_epi32(_mm512_sub_ps(s.phases, _mm512_set1_ps(0.5f)));
    const __m512d w1 = Entries(_mm512_castsi512_si256(index));
    const __m512d w2 = Entries(_mm512_extracti64x4_epi64(index, 1));
    const __m512d osc =
        RoundToFloat(_mm512_add_pd(_mm512_mul_pd(w1, s.gain1), _mm512_mul_pd(w2, s.gain2)));
    const __m512 advanced = _mm512_add_ps(s.phases, s.steps);
    s.phases = _mm512_mask_sub_ps(advanced, _mm512_cmp_ps_mask(advanced, cycle, _CMP_GE_OQ),
                                  advanced, cycle);
    const __m512d y = _mm512_sub_pd(
        _mm512_sub_pd(
            _mm512_add_pd(_mm512_add_pd(_mm512_mul_pd(s.b0, osc), _mm512_mul_pd(s.b1, s.x1)),
                          _mm512_mul_pd(s.b2, s.x2)),
            _mm512_mul_pd(s.a1, s.y1)),
        _mm512_mul_pd(s.a2, s.y2));
    s.x2 = s.x1;
    s.x1 = osc;
    s.y2 = s.y1;
    s.y1 = RoundToFloat(y);
    s.level = _mm256_sub_ps(s.level, s.fall);
    return _mm512_mul_pd(_mm512_cvtps_pd(s.level), s.y1);
}

// The 8 x 8 doubles at rows[0..7] turned so that rows[j] holds column j.
void Transpose(__m512d rows[8]) {
    __m512d t[8];
    for (int k = 0; k < 4; ++k) {
        t[2 * k] = _mm512_unpacklo_pd(rows[2 * k], rows[2 * k + 1]);
        t[2 * k + 1] = _mm512_unpackhi_pd(rows[2 * k], rows[2 * k + 1]);
    }
    __m512d u[8];
    for (int k = 0; k < 2; ++k) {
        for (int h = 0; h < 2; ++h) {
            u[4 * k + h] = _mm512_shuffle_f64x2(t[4 * k + h], t[4 * k + h + 2], 0x44);
            u[4 * k + h + 2] = _mm512_shuffle_f64x2(t[4 * k + h], t[4 * k + h + 2], 0xEE);
        }
    }
    for (int k = 0; k < 4; ++k) {
        rows[k] = _mm512_shuffle_f64x2(u[k], u[k + 4], 0x88);
        rows[k + 4] = _mm512_shuffle_f64x2(u[k], u[k + 4], 0xDD);
    }
}

// A chunk of 32 voices: products sample by sample, then the sums voice by voice, each
// rounded to float, eight samples at a time.
void RenderChunk(Group (&groups)[kGroups], float* left, float* right) {
    alignas(64) double products[kChunk][kVoices];
    for (int32_t g = 0; g < kGroups; ++g)
        for (int32_t i = 0; i < kChunk; ++i)
            _mm512_store_pd(&products[i][8 * g], Sample(groups[g]));
    for (int32_t i = 0; i < kChunk; i += 8) {
        __m512d l = _mm512_cvtps_pd(_mm256_loadu_ps(left + i));
        __m512d r = _mm512_cvtps_pd(_mm256_loadu_ps(right + i));
        for (int32_t g = 0; g < kGroups; ++g) {
            __m512d column[8];
            for (int k = 0; k < 8; ++k) column[k] = _mm512_load_pd(&products[i + k][8 * g]);
            Transpose(column);
            for (int j = 0; j < 8; ++j) {
                l = RoundToFloat(_mm512_add_pd(l, column[j]));
                r = RoundToFloat(_mm512_add_pd(r, column[j]));
            }
        }
        _mm256_storeu_ps(left + i, _mm512_cvtpd_ps(l));
        _mm256_storeu_ps(right + i, _mm512_cvtpd_ps(r));
    }
}

void Floor(benchmark::State& state) {
    if (!velvane::ProcessorRuns(velvane::VoicePath::kAvx512)) {
        state.SkipWithError("the floor loop needs AVX-512");
        return;
    }
    Group groups[kGroups];
    for (int32_t g = 0; g < kGroups; ++g) groups[g] = MakeGroup(g);
    std::vector<float> left(kBlock), right(kBlock);
    for (auto _ : state) {
        std::fill(left.begin(), left.end(), 0.0f);
        std::fill(right.begin(), right.end(), 0.0f);
        for (int32_t start = 0; start < kBlock; start += kChunk)
            RenderChunk(groups, left.data() + start, right.data() + start);
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
        benchmark::ClobberMemory();
    }
    state.counters["time_per_voice_sample"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kVoices * kBlock,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace

#pragma GCC reset_options

namespace {

// Render of the default patch, 32 voices, on the fastest path, as render_bench runs it.
void Engine(benchmark::State& state) {
    velvane::SynthMachine* machine = velvane::SynthMachine::Create();
    std::vector<float> left(kBlock), right(kBlock);
    const Patch patch = MainPatches()[0];
    StartNotes(machine, patch, kVoices);
    int64_t samplesSinceNotes = 0;
    for (auto _ : state) {
        samplesSinceNotes += kBlock;
        if (samplesSinceNotes >= kSamplesPerNote) {
            StartNotes(machine, patch, kVoices);
            samplesSinceNotes = 0;
        }
        std::fill(left.begin(), left.end(), 0.0f);
        std::fill(right.begin(), right.end(), 0.0f);
        machine->Render(left.data(), right.data(), kBlock, kVoices);
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
        benchmark::ClobberMemory();
    }
    machine->Destroy(1);
    state.counters["time_per_voice_sample"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kVoices * kBlock,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Prints the usual lines, then both cases' fastest and median repetitions and the ratio.
class FloorRatio : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
            const double ns = run.counters.at("time_per_voice_sample") * 1e9;
            (run.run_name.function_name == "floor" ? floor_ : engine_).push_back(ns);
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        if (floor_.empty() || engine_.empty()) return;
        std::sort(floor_.begin(), floor_.end());
        std::sort(engine_.begin(), engine_.end());
        const double floorMedian = floor_[floor_.size() / 2];
        const double engineMedian = engine_[engine_.size() / 2];
        std::printf(
            "\nns per voice-sample: floor %.3f, %.3f; Render (%s) %.3f, %.3f;"
            " Render / floor x%.2f, x%.2f\n",
            floor_.front(), floorMedian, velvane::VoicePathName(velvane::FastestVoicePath()),
            engine_.front(), engineMedian, engine_.front() / floor_.front(),
            engineMedian / floorMedian);
    }

private:
    std::vector<double> floor_, engine_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::RegisterBenchmark("floor", Floor);
    benchmark::RegisterBenchmark("engine", Engine);
    std::vector<char*> args = {argv[0]};
    std::string defaults[] = {"--benchmark_repetitions=10",
                              "--benchmark_enable_random_interleaving=true",
                              "--benchmark_min_time=0.1"};
    for (std::string& flag : defaults) args.push_back(flag.data());
    for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
    FloorRatio table;
    benchmark::RunSpecifiedBenchmarks(&table);
    benchmark::Shutdown();
    return 0;
}
