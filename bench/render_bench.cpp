// Cost of Render per voice and sample, for every way the engine can render its voices,
// side by side in one run: the plain voice-by-voice loop and each lane path.
//
// The patches (default, arpeggio, LFO-swept filter) each run with 1, 4 and 32 sounding
// voices in blocks of 1, 2, 4, 16 and 256 samples; the default patch with its first notes
// started 1 to 8 samples apart (each voice's filter update on its own sample) with 32
// voices in blocks of 1, 4, 16 and 256; the other filter designs and vibrato with hard
// sync with 32 voices in 256-sample blocks.
//
// Counters: time_per_voice_sample (seconds per voice-sample, shown with an SI prefix:
// "3.1n" is 3.1 ns) and realtime_factor (seconds of audio rendered per second of work).
// After the runs, a table gives each case's time per path and its speed-up over the
// plain loop measured in the same run (the median when --benchmark_repetitions is set).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "bench/bench_patches.h"
#include "bench/representative_run.h"
#include "interface/contract.h"
#include "synth/synth_machine.h"
#include "synth/synth_parameters.h"
#include "synth/voice_paths.h"

namespace {

using machines::kSampleRate;

void RenderVoices(benchmark::State& state, const Patch& patch, velvane::VoicePath path,
                  int32_t voiceCount, int32_t blockLength) {
    velvane::SynthMachine* machine = velvane::SynthMachine::Create();
    machine->path = path;
    for (const Setting& setting : patch.settings)
        machine->ParameterChanged(setting.index, setting.value);

    std::vector<float> left(blockLength);
    std::vector<float> right(blockLength);
    StartFirstNotes(machine, patch, voiceCount);

    int64_t samplesSinceNotes = 0;
    bool allSounding = true;
    for (auto _ : state) {
        samplesSinceNotes += blockLength;
        if (samplesSinceNotes >= kSamplesPerNote) {
            for (int32_t track = 0; track < voiceCount; ++track)
                allSounding =
                    allSounding && machine->voices[track].ampEnvelope.stage != velvane::kIdle;
            StartNotes(machine, patch, voiceCount);
            samplesSinceNotes = 0;
        }
        std::fill(left.begin(), left.end(), 0.0f);
        std::fill(right.begin(), right.end(), 0.0f);
        machine->Render(left.data(), right.data(), blockLength, voiceCount);
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
        benchmark::ClobberMemory();
    }
    machine->Destroy(1);

    if (!allSounding) {
        state.SkipWithError("a voice fell silent: the figures would not be per sounding voice");
        return;
    }
    const double blocks = static_cast<double>(state.iterations());
    state.counters["time_per_voice_sample"] =
        benchmark::Counter(blocks * voiceCount * blockLength,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["realtime_factor"] =
        benchmark::Counter(blocks * blockLength / kSampleRate, benchmark::Counter::kIsRate);
}

// Prints the usual lines, and at the end one line per case in the order of the cases'
// registration (also when the runs come interleaved at random): each path's time per
// voice-sample and its speed-up over the plain loop.
class PathTable : public benchmark::ConsoleReporter {
public:
    explicit PathTable(std::vector<std::string> order) : order_(std::move(order)) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (!IsRepresentativeRun(run)) continue;
            const std::string& name = run.run_name.function_name;
            const size_t slash = name.rfind('/');
            const std::string caseName = name.substr(0, slash);
            times_[caseName][name.substr(slash + 1)] = run.counters.at("time_per_voice_sample");
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\n%-36s", "ns per voice-sample (speed-up)");
        for (velvane::VoicePath path : velvane::AvailableVoicePaths())
            std::printf(" %16s", velvane::VoicePathName(path));
        std::printf("\n");
        for (const std::string& caseName : order_) {
            if (!times_.count(caseName)) continue;  // filtered out
            const std::map<std::string, double>& times = times_[caseName];
            const auto plain = times.find(velvane::VoicePathName(velvane::VoicePath::kPlain));
            std::printf("%-36s", caseName.c_str());
            for (velvane::VoicePath path : velvane::AvailableVoicePaths()) {
                const auto time = times.find(velvane::VoicePathName(path));
                if (time == times.end()) {
                    std::printf(" %16s", "-");
                } else if (plain == times.end()) {
                    std::printf(" %16.2f", time->second * 1e9);
                } else {
                    std::printf(" %8.2f (x%4.2f)", time->second * 1e9,
                                plain->second / time->second);
                }
            }
            std::printf("\n");
        }
    }

private:
    std::vector<std::string> order_;
    std::map<std::string, std::map<std::string, double>> times_;
};

// Registers the case once per path; returns the case's name.
std::string Register(const Patch& patch, int32_t voiceCount, int32_t blockLength) {
    const std::string caseName = std::string(patch.name) + "/voices:" + std::to_string(voiceCount) +
                                 "/block:" + std::to_string(blockLength);
    for (velvane::VoicePath path : velvane::AvailableVoicePaths()) {
        const std::string name = caseName + "/" + velvane::VoicePathName(path);
        benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& state) {
            RenderVoices(state, patch, path, voiceCount, blockLength);
        });
    }
    return caseName;
}

}  // namespace

int main(int argc, char** argv) {
    using velvane::kVcfType, velvane::kOsc2Sync;
    std::vector<std::string> cases;
    for (const Patch& patch : MainPatches())
        for (int32_t voiceCount : {1, 4, 32})
            for (int32_t blockLength : {1, 2, 4, 16, 256})
                cases.push_back(Register(patch, voiceCount, blockLength));
    // The default patch with notes that first started 1 to 8 samples apart.
    const Patch staggered = {"default_staggered", {}, 0, 0, 8};
    for (int32_t blockLength : {1, 4, 16, 256})
        cases.push_back(Register(staggered, 32, blockLength));

    // The other designs (the odd types add one subtraction per sample), and vibrato
    // (command 0x04, depth 3, speed 7) with hard sync, where the oscillators' phases run
    // in double instead of float.
    const std::vector<Patch> others = {
        {"bandpass", {{kVcfType, 2}}},
        {"para_eq1", {{kVcfType, 4}}},
        {"para_eq2", {{kVcfType, 6}}},
        {"para_eq3", {{kVcfType, 8}}},
        {"vibrato_sync", {{kOsc2Sync, 1}}, 0x04, 0x37},
    };
    for (const Patch& patch : others) cases.push_back(Register(patch, 32, 256));

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    PathTable table(std::move(cases));
    benchmark::RunSpecifiedBenchmarks(&table);
    benchmark::Shutdown();
    return 0;
}
