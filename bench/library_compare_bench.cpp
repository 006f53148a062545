// Render cost of two builds of the synthesizer's plug-in library side by side in one
// process, each driven through the operation table as the host drives it: a change
// measured against the build before it. The repetitions of both builds' cases run
// interleaved in short slices, so that a shared machine's changing load falls on both
// alike, where separate runs of the two builds, even in turn, move far apart.
//
//   library_compare_bench BEFORE.so AFTER.so [Google Benchmark flags]
//
// The default, arpeggio and LFO-swept filter patches, and the default one with staggered
// first notes, with 1 and 32 sounding voices in blocks of 1, 2, 4, 8, 16, 64 and 256
// samples, on the path each library picks for this processor. After the runs a table
// gives, per case, each build's fastest and median repetition in ns per voice-sample and
// the ratios before / after (above 1: the after build is faster).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "bench/bench_patches.h"
#include "host/loader/plugin_library.h"

namespace {

void RenderThrough(benchmark::State& state, const host::PluginLibrary& library, const Patch& patch,
                   int32_t voices, int32_t blockLength) {
    const host::MachineInstance machine = library.CreateMachine();
    for (const Setting& setting : patch.settings)
        machine->ParameterChanged(setting.index, setting.value);
    std::vector<float> left(blockLength);
    std::vector<float> right(blockLength);
    StartFirstNotes(machine.get(), patch, voices);
    int64_t samplesSinceNotes = 0;
    for (auto _ : state) {
        samplesSinceNotes += blockLength;
        if (samplesSinceNotes >= kSamplesPerNote) {
            StartNotes(machine.get(), patch, voices);
            samplesSinceNotes = 0;
        }
        std::fill(left.begin(), left.end(), 0.0f);
        std::fill(right.begin(), right.end(), 0.0f);
        machine->Render(left.data(), right.data(), blockLength, voices);
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
        benchmark::ClobberMemory();
    }
    state.counters["time_per_voice_sample"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * voices * blockLength,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

const char* const kBuilds[2] = {"before", "after"};

// Prints the usual lines, and at the end one line per case from every repetition's time.
class ComparisonTable : public benchmark::ConsoleReporter {
public:
    explicit ComparisonTable(std::vector<std::string> order) : order_(std::move(order)) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
            const std::string& name = run.run_name.function_name;
            const size_t slash = name.rfind('/');
            const double ns = run.counters.at("time_per_voice_sample") * 1e9;
            times_[name.substr(0, slash)][name.substr(slash + 1)].push_back(ns);
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\n%-34s %17s %17s %18s\n", "ns per voice-sample", "before: min, med",
                    "after: min, med", "before / after");
        for (const std::string& caseName : order_) {
            auto& builds = times_[caseName];
            if (builds[kBuilds[0]].empty() || builds[kBuilds[1]].empty()) continue;
            double fastest[2], median[2];
            for (int b = 0; b < 2; ++b) {
                std::vector<double>& t = builds[kBuilds[b]];
                std::sort(t.begin(), t.end());
                fastest[b] = t.front();
                median[b] = t[t.size() / 2];
            }
            std::printf("%-34s %8.3f %8.3f %8.3f %8.3f   x%.3f, x%.3f\n", caseName.c_str(),
                        fastest[0], median[0], fastest[1], median[1], fastest[0] / fastest[1],
                        median[0] / median[1]);
        }
    }

private:
    std::vector<std::string> order_;
    std::map<std::string, std::map<std::string, std::vector<double>>> times_;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s BEFORE.so AFTER.so [benchmark flags]\n", argv[0]);
        return 2;
    }
    std::vector<host::PluginLibrary> libraries;
    try {
        for (int b = 0; b < 2; ++b) libraries.push_back(host::PluginLibrary::Load(argv[1 + b]));
    } catch (const host::LoadError& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }

    // The main patches, and the default one with its first notes started 1 to 8 samples
    // apart, which gives each voice's filter update a sample of its own.
    std::vector<Patch> patches = MainPatches();
    patches.push_back({"default_staggered", {}, 0, 0, 8});
    std::vector<std::string> cases;
    for (const Patch& patch : patches) {
        for (int32_t voices : {1, 32}) {
            for (int32_t blockLength : {1, 2, 4, 8, 16, 64, 256}) {
                const std::string caseName = std::string(patch.name) +
                                             "/voices:" + std::to_string(voices) +
                                             "/block:" + std::to_string(blockLength);
                cases.push_back(caseName);
                for (int b = 0; b < 2; ++b) {
                    const host::PluginLibrary* library = &libraries[static_cast<size_t>(b)];
                    benchmark::RegisterBenchmark(
                        (caseName + "/" + kBuilds[b]).c_str(),
                        [library, &patch, voices, blockLength](benchmark::State& s) {
                            RenderThrough(s, *library, patch, voices, blockLength);
                        });
                }
            }
        }
    }

    // Short slices, many of them, interleaved at random unless the command line says
    // otherwise (later flags win).
    std::vector<char*> args = {argv[0]};
    std::string defaults[] = {"--benchmark_repetitions=20",
                              "--benchmark_enable_random_interleaving=true",
                              "--benchmark_min_time=0.05"};
    for (std::string& flag : defaults) args.push_back(flag.data());
    for (int i = 3; i < argc; ++i) args.push_back(argv[i]);
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
    ComparisonTable table(std::move(cases));
    benchmark::RunSpecifiedBenchmarks(&table);
    benchmark::Shutdown();
    return 0;
}
