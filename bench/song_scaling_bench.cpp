// How the host's song work grows with the song: parsing a song of many patterns, and
// rendering a chain of many effects. Each is run at three sizes, ten times apart, so
// that the cost per pattern or per machine at the largest size can be read against the
// smallest one of the same run: a flat figure means the work grows linearly.
//
// Counters: time_per_pattern (seconds per pattern parsed), time_per_machine_sample
// (seconds per machine and sample rendered) and realtime_factor (seconds of audio per
// second of work).
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "host/loader/plugin_catalog.h"
#include "host/song/sequencer.h"
#include "host/song/song_parser.h"
#include "host/song/value_names.h"

namespace {

using host::kSampleRate;

host::PluginCatalog Catalog() {
    return host::PluginCatalog(host::PluginFolders({MACHINES_PLUGIN_DIR}));
}

// One generator with `patterns` one-row patterns, all played one after another.
std::string ManyPatterns(int64_t patterns) {
    std::string text = "machine lead Velvane\nend\n";
    for (int64_t i = 0; i < patterns; ++i) {
        fmt::format_to(std::back_inserter(text), "pattern p{} lead\nC-4\nend\n", i);
    }
    text += "order\n";
    for (int64_t i = 0; i < patterns; ++i) fmt::format_to(std::back_inserter(text), "p{}\n", i);
    text += "end\n";
    return text;
}

void ParsePatterns(benchmark::State& state) {
    const int64_t patterns = state.range(0);
    const std::string text = ManyPatterns(patterns);
    host::PluginCatalog catalog = Catalog();
    for (auto _ : state) {
        host::Song song = host::ParseSong(text, "many.song", catalog, host::ReadNamedValues);
        benchmark::DoNotOptimize(song.patterns.data());
    }
    state.counters["time_per_pattern"] = benchmark::Counter(
        static_cast<double>(patterns),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(ParsePatterns)->Arg(300)->Arg(3000)->Arg(30000)->Unit(benchmark::kMillisecond);

// A generator playing a held note into a chain of `effects` inverters, the last one
// feeding the master; one second of audio.
std::string EffectChain(int64_t effects) {
    std::string text = "length 8\nmachine lead Velvane\n  VCA Sustain = 200\n  to e0\nend\n";
    for (int64_t i = 0; i < effects; ++i) {
        if (i + 1 < effects) {
            fmt::format_to(std::back_inserter(text), "machine e{} Ostrel\n  to e{}\nend\n", i,
                           i + 1);
        } else {
            fmt::format_to(std::back_inserter(text), "machine e{} Ostrel\n  to master\nend\n", i);
        }
    }
    text += "pattern hold lead 8\nC-4\nend\norder\nhold\nend\n";
    return text;
}

void RenderEffectChain(benchmark::State& state) {
    const int64_t effects = state.range(0);
    host::PluginCatalog catalog = Catalog();
    const host::Song song =
        host::ParseSong(EffectChain(effects), "chain.song", catalog, host::ReadNamedValues);
    const int64_t samples = static_cast<int64_t>(kSampleRate);
    std::vector<float> left(static_cast<size_t>(song.blockSize));
    std::vector<float> right(left.size());
    for (auto _ : state) {
        host::PlaybackOptions options;
        options.totalSamples = samples;
        host::Sequencer sequencer(song, options);
        while (sequencer.RenderNext(left.data(), right.data()) > 0) {
        }
        benchmark::DoNotOptimize(left.data());
    }
    const double machineSamples = static_cast<double>(samples) * static_cast<double>(effects + 1);
    state.counters["time_per_machine_sample"] =
        benchmark::Counter(machineSamples, benchmark::Counter::kIsIterationInvariantRate |
                                               benchmark::Counter::kInvert);
    state.counters["realtime_factor"] = benchmark::Counter(
        static_cast<double>(samples) / kSampleRate, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(RenderEffectChain)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
