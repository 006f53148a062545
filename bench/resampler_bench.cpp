// The real-time rate converter (live::Resampler, zita-resampler's fixed-ratio filter of
// half-length 32) beside the others Debian has, from 44.1 to 48 kHz in stereo: other
// half-lengths of the same filter and its interpolating form, speexdsp's resampler at
// several qualities, and libsoxr's fixed-rate and variable-rate engines.
//
// Counter time_per_frame: seconds per output frame, converting portions of 256 input
// frames (the live blocks). After the runs, a table gives each converter's cost beside
// the chosen one's, measured in the same run, with its latency and its sweep:
//   latency  how far a stream must run behind its input: the delay of an impulse's
//            peak after its own time, plus the most output frames held back behind
//            the due count, fed frame by frame
//   ripple   highest less lowest gain of the tones to 16 kHz, in dB
//   flat to  the highest tone up to which the gain stays within 0.1 dB
//   -3 dB    the highest tone at no less than -3 dB
//   rest     all else in the output (images, noise) for tones to 20 kHz, in dB
//            against the tone: the worst tone's
#include <benchmark/benchmark.h>
#include <soxr.h>
#include <speex/speex_resampler.h>
#include <zita-resampler/resampler.h>
#include <zita-resampler/vresampler.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "bench/representative_run.h"
#include "live/resampler.h"
#include "tests/live/conversion_measures.h"

namespace {

constexpr double kInputRate = 44100.0;
constexpr double kOutputRate = 48000.0;
constexpr double kRatio = kOutputRate / kInputRate;
constexpr size_t kPortion = 256;
constexpr const char* kChosen = "live_resampler_zita_32";

// Stereo in, stereo out, planar: whatever becomes ready, into buffers of capacity frames.
class Converter {
public:
    virtual ~Converter() = default;
    virtual size_t Process(const float* left, const float* right, size_t count, float* outLeft,
                           float* outRight, size_t capacity) = 0;
};

class Chosen final : public Converter {
public:
    Chosen() { resampler_.Open(kInputRate, kOutputRate, kPortion); }
    size_t Process(const float* left, const float* right, size_t count, float* outLeft,
                   float* outRight, size_t) override {
        return resampler_.Process(left, right, count, outLeft, outRight);
    }

private:
    live::Resampler resampler_;
};

// zita-resampler's two forms take and give interleaved frames.
template <typename Engine>
class Zita final : public Converter {
public:
    explicit Zita(unsigned halfLength) {
        if constexpr (std::is_same_v<Engine, Resampler>) {
            engine_.setup(static_cast<unsigned>(kInputRate), static_cast<unsigned>(kOutputRate), 2,
                          halfLength);
        } else {
            engine_.setup(kRatio, 2, halfLength);
        }
    }
    size_t Process(const float* left, const float* right, size_t count, float* outLeft,
                   float* outRight, size_t capacity) override {
        in_.resize(2 * count);
        out_.resize(2 * capacity);
        for (size_t i = 0; i < count; ++i) {
            in_[2 * i] = left[i];
            in_[2 * i + 1] = right[i];
        }
        engine_.inp_count = static_cast<unsigned>(count);
        engine_.inp_data = in_.data();
        engine_.out_count = static_cast<unsigned>(capacity);
        engine_.out_data = out_.data();
        engine_.process();
        const size_t made = capacity - engine_.out_count;
        for (size_t i = 0; i < made; ++i) {
            outLeft[i] = out_[2 * i];
            outRight[i] = out_[2 * i + 1];
        }
        return made;
    }

private:
    Engine engine_;
    std::vector<float> in_, out_;
};

class Speex final : public Converter {
public:
    explicit Speex(int quality) {
        int error = 0;
        state_ = speex_resampler_init(2, static_cast<spx_uint32_t>(kInputRate),
                                      static_cast<spx_uint32_t>(kOutputRate), quality, &error);
    }
    ~Speex() override { speex_resampler_destroy(state_); }
    size_t Process(const float* left, const float* right, size_t count, float* outLeft,
                   float* outRight, size_t capacity) override {
        auto taken = static_cast<spx_uint32_t>(count);
        auto made = static_cast<spx_uint32_t>(capacity);
        speex_resampler_process_float(state_, 0, left, &taken, outLeft, &made);
        taken = static_cast<spx_uint32_t>(count);
        made = static_cast<spx_uint32_t>(capacity);
        speex_resampler_process_float(state_, 1, right, &taken, outRight, &made);
        return made;
    }

private:
    SpeexResamplerState* state_ = nullptr;
};

class Soxr final : public Converter {
public:
    Soxr(unsigned long recipe, unsigned long flags) {
        const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_S, SOXR_FLOAT32_S);
        const soxr_quality_spec_t quality = soxr_quality_spec(recipe, flags);
        const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
        soxr_error_t error = nullptr;
        soxr_ = soxr_create(kInputRate, kOutputRate, 2, &error, &io, &quality, &runtime);
        if (flags & SOXR_VR) soxr_set_io_ratio(soxr_, 1.0 / kRatio, 0);
    }
    ~Soxr() override { soxr_delete(soxr_); }
    size_t Process(const float* left, const float* right, size_t count, float* outLeft,
                   float* outRight, size_t capacity) override {
        const float* in[2] = {left, right};
        float* out[2] = {outLeft, outRight};
        size_t done = 0;
        size_t made = 0;
        soxr_process(soxr_, in, count, &done, out, capacity, &made);
        return made;
    }

private:
    soxr_t soxr_ = nullptr;
};

struct Candidate {
    const char* name;
    std::function<std::unique_ptr<Converter>()> make;
};

const std::vector<Candidate>& Candidates() {
    static const std::vector<Candidate> candidates = {
        {kChosen, [] { return std::make_unique<Chosen>(); }},
        {"zita_fixed_16", [] { return std::make_unique<Zita<Resampler>>(16); }},
        {"zita_fixed_48", [] { return std::make_unique<Zita<Resampler>>(48); }},
        {"zita_fixed_64", [] { return std::make_unique<Zita<Resampler>>(64); }},
        {"zita_variable_32", [] { return std::make_unique<Zita<VResampler>>(32); }},
        {"speex_q3", [] { return std::make_unique<Speex>(3); }},
        {"speex_q5", [] { return std::make_unique<Speex>(5); }},
        {"speex_q7", [] { return std::make_unique<Speex>(7); }},
        {"speex_q10", [] { return std::make_unique<Speex>(10); }},
        {"soxr_fixed_lq", [] { return std::make_unique<Soxr>(SOXR_LQ, 0); }},
        {"soxr_fixed_hq", [] { return std::make_unique<Soxr>(SOXR_HQ, 0); }},
        {"soxr_variable_hq", [] { return std::make_unique<Soxr>(SOXR_HQ, SOXR_VR); }},
    };
    return candidates;
}

// Room for what a converter gives for count input frames, bursts included.
size_t Capacity(size_t count) {
    return static_cast<size_t>(static_cast<double>(count) * kRatio) + 8192;
}

// The whole mono signal through a fresh converter in portions of portion frames; the
// most output frames held back behind the due count, through heldBack.
std::vector<float> ConvertWhole(const Candidate& candidate, const std::vector<float>& in,
                                size_t portion, double* heldBack = nullptr) {
    const std::unique_ptr<Converter> converter = candidate.make();
    std::vector<float> out, left(Capacity(portion)), right(left.size());
    double held = 0;
    for (size_t at = 0; at < in.size(); at += portion) {
        const size_t count = std::min(portion, in.size() - at);
        const size_t made =
            converter->Process(&in[at], &in[at], count, left.data(), right.data(), left.size());
        out.insert(out.end(), left.begin(), left.begin() + static_cast<long>(made));
        held = std::max(held,
                        static_cast<double>(at + count) * kRatio - static_cast<double>(out.size()));
    }
    if (heldBack) *heldBack = held;
    return out;
}

double Latency(const Candidate& candidate) {
    constexpr size_t kImpulse = 3000;
    std::vector<float> in(12000, 0.0f);
    in[kImpulse] = 1.0f;
    double held = 0;
    const std::vector<float> out = ConvertWhole(candidate, in, 1, &held);
    return live_test::EnergyCentre(out, 0, out.size()) - static_cast<double>(kImpulse) * kRatio +
           held;
}

void Convert(benchmark::State& state, const Candidate& candidate) {
    const std::unique_ptr<Converter> converter = candidate.make();
    std::vector<float> left(kPortion), right(kPortion);
    for (size_t i = 0; i < kPortion; ++i) {
        left[i] = static_cast<float>(std::sin(0.01 * static_cast<double>(i)));
        right[i] = static_cast<float>(std::sin(0.37 * static_cast<double>(i)));
    }
    std::vector<float> outLeft(Capacity(kPortion)), outRight(outLeft.size());
    size_t frames = 0;
    for (auto _ : state) {
        frames += converter->Process(left.data(), right.data(), kPortion, outLeft.data(),
                                     outRight.data(), outLeft.size());
        benchmark::DoNotOptimize(outLeft.data());
        benchmark::ClobberMemory();
    }
    state.counters["time_per_frame"] = benchmark::Counter(
        static_cast<double>(frames), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

class ComparisonTable : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (IsRepresentativeRun(run)) {
                times_[run.run_name.function_name] = run.counters.at("time_per_frame");
            }
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        const auto chosen = times_.find(kChosen);
        std::printf("\n44.1 to 48 kHz, stereo\n%-24s %9s %8s %9s %8s %9s %8s %8s\n", "converter",
                    "ns/frame", "vs ours", "latency", "ripple", "flat to", "-3 dB", "rest");
        for (const Candidate& candidate : Candidates()) {
            const auto time = times_.find(candidate.name);
            if (time == times_.end()) continue;
            const live_test::SweepFigures sweep = live_test::MeasureSweep(
                [&](const std::vector<float>& in) { return ConvertWhole(candidate, in, kPortion); },
                kInputRate, kOutputRate);
            std::printf("%-24s %9.2f %7.2fx %9.1f %8.4f %9.0f %8.0f %8.1f\n", candidate.name,
                        time->second * 1e9,
                        chosen != times_.end() ? time->second / chosen->second : 0.0,
                        Latency(candidate), sweep.rippleDb, sweep.flatToHz, sweep.halfPowerHz,
                        sweep.worstRestDb);
        }
    }

private:
    std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
    for (const Candidate& candidate : Candidates()) {
        benchmark::RegisterBenchmark(
            candidate.name, [&candidate](benchmark::State& state) { Convert(state, candidate); });
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    ComparisonTable table;
    benchmark::RunSpecifiedBenchmarks(&table);
    benchmark::Shutdown();
    return 0;
}
