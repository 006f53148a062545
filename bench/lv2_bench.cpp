// What the LV2 wrapper costs: the Velvane bundle driven through lilv with 32 held notes,
// beside the machine itself rendering the same 32 voices, and beside Debian's synthv1
// (a polyphonic subtractive synthesizer) with 32 held notes where synthv1-lv2 is
// installed. Every case renders blocks of 256 frames.
//
// Counter time_per_voice_sample: seconds per voice-sample ("2.1n" is 2.1 ns), per host
// sample at the host's rate. After the runs, a table gives each case beside the machine's
// own figure measured in the same run, and the bundle at 44.1 kHz (the machine's own
// samples) beside 48 kHz (converted), with their ratio.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "bench/representative_run.h"
#include "interface/plugin_exports.h"
#include "live/live_profile.h"
#include "profiles/machine_profiles.h"
#include "tests/lv2/lilv_host.h"

namespace {

constexpr int32_t kVoices = 32;
constexpr uint32_t kFrames = 256;
constexpr const char* kSynthv1Uri = "http://synthv1.sourceforge.net/lv2";

// 32 keys from C2 upward in whole tones: each a voice of its own.
int NoteOfVoice(int voice) { return 36 + 2 * voice; }

void SetCounter(benchmark::State& state) {
    state.counters["time_per_voice_sample"] = benchmark::Counter(
        static_cast<double>(kFrames) * kVoices,
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void MachineItself(benchmark::State& state) {
    machines::Machine* machine = CreateMachine();
    const machines::PluginDescriptor& descriptor = *GetInfo();
    // The held notes sustain at full level, tuned as the bundle tunes them.
    machine->ParameterChanged(live::FindParameter(descriptor, "VCA Sustain"), 256);
    const live::LiveProfile profile = profiles::MachineProfile(descriptor);
    for (const live::ParameterStart& start : profile.starts) {
        machine->ParameterChanged(live::FindParameter(descriptor, start.name), start.value);
    }
    for (int voice = 0; voice < kVoices; ++voice) {
        machine->PatternRow(voice, profile.notes.MachineNote(NoteOfVoice(voice)), 0, 0, 0);
    }
    std::vector<float> left(kFrames), right(kFrames);
    for (auto _ : state) {
        std::fill(left.begin(), left.end(), 0.0f);
        std::fill(right.begin(), right.end(), 0.0f);
        machine->Render(left.data(), right.data(), kFrames, kVoices);
        benchmark::DoNotOptimize(left.data());
        benchmark::ClobberMemory();
    }
    machine->Destroy(1);
    SetCounter(state);
}

void ThroughLilv(benchmark::State& state, const char* uri, double rate, const char* sustain,
                 float sustainValue) {
    lv2_test::Instance instance(uri, rate);
    if (!instance.ok()) {
        state.SkipWithError("not installed");
        return;
    }
    if (sustain) instance.SetControl(sustain, sustainValue);
    std::vector<lv2_test::MidiAt> notes;
    for (int voice = 0; voice < kVoices; ++voice) {
        notes.push_back({0, {0x90, static_cast<uint8_t>(NoteOfVoice(voice)), 100}});
    }
    std::vector<float> left(kFrames), right(kFrames);
    instance.Run(kFrames, notes, left.data(), right.data());
    const std::vector<lv2_test::MidiAt> none;
    for (auto _ : state) {
        instance.Run(kFrames, none, left.data(), right.data());
        benchmark::DoNotOptimize(left.data());
        benchmark::ClobberMemory();
    }
    SetCounter(state);
}

class RatioTable : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (!IsRepresentativeRun(run)) continue;
            const std::string name = run.run_name.function_name;
            if (!times_.count(name)) order_.push_back(name);
            times_[name] = run.counters.at("time_per_voice_sample");
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        const auto machine = times_.find("machine_itself");
        std::printf("\n%-28s %14s %16s\n", "32 held notes", "ns/voice-sample", "vs machine");
        for (const std::string& name : order_) {
            std::printf("%-28s %14.2f", name.c_str(), times_[name] * 1e9);
            if (machine != times_.end()) std::printf(" %15.2fx", times_[name] / machine->second);
            std::printf("\n");
        }
        const auto ours = times_.find("lv2_velvane_44100");
        const auto converted = times_.find("lv2_velvane_48000");
        if (ours != times_.end() && converted != times_.end()) {
            std::printf("\n%-28s %14s %14s %14s\n", "Velvane LV2, per host sample", "44100 Hz",
                        "48000 Hz", "48000 / 44100");
            std::printf("%-28s %14.2f %14.2f %13.2fx\n", "ns/voice-sample", ours->second * 1e9,
                        converted->second * 1e9, converted->second / ours->second);
        }
        const auto theirs = times_.find("lv2_synthv1_44100");
        if (ours != times_.end() && theirs != times_.end()) {
            std::printf("synthv1 / Velvane (LV2, 44100 Hz): %.2f\n", theirs->second / ours->second);
        } else {
            std::printf("synthv1 not measured (install synthv1-lv2)\n");
        }
    }

private:
    std::vector<std::string> order_;
    std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
    // synthv1 starts a Qt application even without its editor; without a display it
    // needs Qt's off-screen platform.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    benchmark::RegisterBenchmark("machine_itself", MachineItself);
    benchmark::RegisterBenchmark("lv2_velvane_44100", [](benchmark::State& state) {
        ThroughLilv(state, lv2_test::kVelvaneUri, 44100.0, "vca_sustain", 256.0f);
    });
    benchmark::RegisterBenchmark("lv2_velvane_48000", [](benchmark::State& state) {
        ThroughLilv(state, lv2_test::kVelvaneUri, 48000.0, "vca_sustain", 256.0f);
    });
    // synthv1's default patch sustains its notes already.
    benchmark::RegisterBenchmark("lv2_synthv1_44100", [](benchmark::State& state) {
        ThroughLilv(state, kSynthv1Uri, 44100.0, nullptr, 0.0f);
    });
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioTable table;
    benchmark::RunSpecifiedBenchmarks(&table);
    benchmark::Shutdown();
    return 0;
}
