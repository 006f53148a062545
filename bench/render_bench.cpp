// Cost of Render per voice and sample: the default patch with 1, 7 and 32 sounding
// voices, each filter design with 32 voices, the arpeggiator with 32 voices, and 32
// voices with vibrato and hard sync, in 256-sample blocks as a host typically asks for
// them.
//
// Counters: time_per_voice_sample (seconds per voice-sample, shown with an SI prefix:
// "3.1n" is 3.1 ns) and realtime_factor (seconds of audio rendered per second of work).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "synth/synth_machine.h"
#include "synth/synth_parameters.h"

namespace {

constexpr int32_t kBlockLength = 256;    // samples per Render call
constexpr double kSampleRate = 44100.0;  // samples per second
// The default patch has no sustain: a note sounds for about 6600 samples (26 blocks).
// Restarting every voice's note every 16 blocks keeps them all sounding, as a pattern
// that plays a note per beat would; the cost of the rows themselves is negligible.
constexpr int32_t kBlocksPerNote = 16;

struct Setting {
    int32_t index;
    int32_t value;
};

// Every note's row carries the given pattern command.
struct Row {
    int32_t command = 0;
    int32_t value = 0;
};

void RenderVoices(benchmark::State& state, int32_t voiceCount, std::initializer_list<Setting> patch,
                  Row row = {}) {
    velvane::SynthMachine* machine = velvane::SynthMachine::Create();
    for (const Setting& setting : patch) machine->ParameterChanged(setting.index, setting.value);

    std::vector<float> left(kBlockLength);
    std::vector<float> right(kBlockLength);
    // One note per track, spread over four octaves so the voices differ in pitch.
    auto startNotes = [&] {
        for (int32_t track = 0; track < voiceCount; ++track)
            machine->PatternRow(track, 36 + (track * 3) % 48, 0, row.command, row.value);
    };
    startNotes();

    int32_t blocksSinceNotes = 0;
    bool allSounding = true;
    for (auto _ : state) {
        if (++blocksSinceNotes == kBlocksPerNote) {
            for (int32_t track = 0; track < voiceCount; ++track)
                allSounding =
                    allSounding && machine->voices[track].ampEnvelope.stage != velvane::kIdle;
            startNotes();
            blocksSinceNotes = 0;
        }
        std::fill(left.begin(), left.end(), 0.0f);
        std::fill(right.begin(), right.end(), 0.0f);
        machine->Render(left.data(), right.data(), kBlockLength, voiceCount);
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
        benchmark::Counter(blocks * voiceCount * kBlockLength,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["realtime_factor"] =
        benchmark::Counter(blocks * kBlockLength / kSampleRate, benchmark::Counter::kIsRate);
}

void DefaultPatch(benchmark::State& state) {
    RenderVoices(state, static_cast<int32_t>(state.range(0)), {});
}
// 7 voices render as a group of four, a pair and a single voice.
BENCHMARK(DefaultPatch)->Arg(1)->Arg(7)->Arg(32);

// The even filter types, one per design; the odd types add one subtraction per sample.
void FilterDesign(benchmark::State& state) {
    RenderVoices(state, 32, {{velvane::kVcfType, static_cast<int32_t>(state.range(0))}});
}
BENCHMARK(FilterDesign)->ArgName("vcfType")->DenseRange(0, 8, 2);

// "Minor1" at 1024 BPM: an arpeggio step, with its two powers, every 646 samples.
void Arpeggiator(benchmark::State& state) {
    RenderVoices(state, 32,
                 {{velvane::kArpMode, 1}, {velvane::kArpBpm, 1024}, {velvane::kArpSteps, 16}});
}
BENCHMARK(Arpeggiator);

// Vibrato (command 0x04, depth 3, speed 7) and hard sync: the oscillators' phases run in
// double instead of float.
void VibratoAndSync(benchmark::State& state) {
    RenderVoices(state, 32, {{velvane::kOsc2Sync, 1}}, {0x04, 0x37});
}
BENCHMARK(VibratoAndSync);

}  // namespace

BENCHMARK_MAIN();
