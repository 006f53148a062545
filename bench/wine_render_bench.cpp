// The 32-bit Windows DLL under Wine against the native library, in one run: the same
// scenario runner, built for each platform, renders the same long and short scenarios
// through each library. The difference of the two times is the cost of the extra
// samples alone, without the start of the process (and of Wine) and the loader's checks.
// The times are the processor time of the runner's process (user and system), which a
// busy shared machine disturbs far less than the time on the clock, and which leaves out
// the start of Wine's server, a process of its own.
// Both libraries render on each voice path this processor has (the runner's
// --voice-path); the DLL has the same paths as the native library.
//
// Counters: time_per_voice_sample (seconds per voice-sample, shown with an SI prefix), and
// after the runs, for each path the DLL's time per voice-sample over the native library's
// on the same path and over the native library's fastest path, which the native machine
// takes by itself (the median and the fastest of all iterations).
//
// Needs the windows preset built (build/windows) and the Wine prefix the test suite makes;
// without them the runs report an error.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <sys/resource.h>

#include "synth/voice_paths.h"

namespace {

namespace fs = std::filesystem;

constexpr int32_t kTracks = 32;
constexpr int32_t kBlockLength = 256;
constexpr int32_t kShortBlocks = 8;
constexpr int32_t kLongBlocks = 8008;  // 8000 blocks (46 s of sound) more than the short one

struct Patch {
    const char* name;
    const char* params;  // scenario lines
};

// Sustained notes keep all 32 voices sounding for the whole render.
constexpr Patch kPatches[] = {
    {"default", "param 7 200\n"},
    {"swept_filter", "param 7 200\nparam 14 60\nparam 13 4000\n"},
};

fs::path WorkFolder() { return fs::temp_directory_path() / "velvane_wine_render_bench"; }

// A scenario file of one scenario: the patch, one note per track, then blocks renders.
fs::path WriteScenario(const Patch& patch, int32_t blocks) {
    const fs::path path =
        WorkFolder() / (std::string(patch.name) + "_" + std::to_string(blocks) + ".txt");
    std::ofstream file(path);
    file << "scenario " << patch.name << "\n" << patch.params;
    for (int32_t track = 0; track < kTracks; ++track)
        file << "row " << track << " " << 36 + (track * 3) % 48 << " 0 0\n";
    file << "render " << kBlockLength << " " << kTracks << " " << blocks << "\n";
    return path;
}

struct Platform {
    const char* name;
    std::string runner;     // the command that starts the runner, with its environment
    std::string pluginDir;  // as the runner sees it
    std::string prefix;     // before every path the runner is given
    bool present;
};

Platform Native() {
    return {"native", NATIVE_RUNNER, NATIVE_PLUGIN_DIR, "", fs::exists(NATIVE_RUNNER)};
}

Platform Windows() {
    const std::string build = WINDOWS_BUILD;
    const std::string runner = build + "/tests/windows/scenario_runner.exe";
    return {"wine",
            std::string("WINEDEBUG=-all WINEPREFIX=") + WINE_PREFIX +
                " WINEDLLOVERRIDES=mscoree,mshtml= " + WINE + " " + runner,
            "Z:" + build + "/plugins", "Z:", fs::exists(runner) && fs::exists(WINE_PREFIX)};
}

// Processor seconds the finished child processes have used so far.
double ChildrenSeconds() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Processor seconds the runner takes to play the scenario file, or a negative number on
// failure.
double RunSeconds(const Platform& platform, velvane::VoicePath path, const fs::path& scenario) {
    const fs::path out = WorkFolder() / platform.name;
    fs::create_directories(out);
    const std::string command = platform.runner + " --voice-path " + velvane::VoicePathName(path) +
                                " " + platform.pluginDir + " " + platform.prefix + out.string() +
                                " Velvane=" + platform.prefix + scenario.string() +
                                " > /dev/null 2>&1";
    const double before = ChildrenSeconds();
    const int status = std::system(command.c_str());
    return status == 0 ? ChildrenSeconds() - before : -1.0;
}

// Each iteration's time per voice-sample, by "patch/platform/path", over every repetition;
// the table gives their median and fastest.
std::map<std::string, std::vector<double>> timePerVoiceSample;

struct Summary {
    double median;
    double fastest;
};

Summary Summarize(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return {n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2, values.front()};
}

std::string CaseName(const Patch& patch, const char* platform, velvane::VoicePath path) {
    return std::string(patch.name) + "/" + platform + "/" + velvane::VoicePathName(path);
}

void RenderThrough(benchmark::State& state, const Patch& patch, const Platform& platform,
                   velvane::VoicePath path) {
    if (!platform.present) {
        state.SkipWithError(
            "the runner or the Wine prefix is missing: build the windows preset"
            " and run the test suite once");
        return;
    }
    fs::create_directories(WorkFolder());
    const fs::path shortScenario = WriteScenario(patch, kShortBlocks);
    const fs::path longScenario = WriteScenario(patch, kLongBlocks);
    constexpr double kVoiceSamples =
        static_cast<double>(kLongBlocks - kShortBlocks) * kBlockLength * kTracks;
    std::vector<double>& times = timePerVoiceSample[CaseName(patch, platform.name, path)];
    double total = 0.0;
    for (auto _ : state) {
        const double shortTime = RunSeconds(platform, path, shortScenario);
        const double longTime = RunSeconds(platform, path, longScenario);
        if (shortTime < 0 || longTime < 0) {
            state.SkipWithError("the scenario runner failed");
            return;
        }
        state.SetIterationTime(longTime - shortTime);
        total += longTime - shortTime;
        times.push_back((longTime - shortTime) / kVoiceSamples);
    }
    state.counters["time_per_voice_sample"] =
        total / (static_cast<double>(state.iterations()) * kVoiceSamples);
}

}  // namespace

int main(int argc, char** argv) {
    for (const Patch& patch : kPatches) {
        for (velvane::VoicePath path : velvane::AvailableVoicePaths()) {
            for (const Platform& platform : {Native(), Windows()}) {
                benchmark::RegisterBenchmark(CaseName(patch, platform.name, path).c_str(),
                                             [&patch, platform, path](benchmark::State& state) {
                                                 RenderThrough(state, patch, platform, path);
                                             })
                    ->UseManualTime()
                    ->Unit(benchmark::kMillisecond)
                    ->Iterations(5);
            }
        }
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    const auto summary = [](const std::string& name) -> std::optional<Summary> {
        const auto times = timePerVoiceSample.find(name);
        if (times == timePerVoiceSample.end()) return std::nullopt;
        return Summarize(times->second);
    };
    const velvane::VoicePath fastest = velvane::FastestVoicePath();
    std::printf(
        "\nns/voice-sample and the DLL's time over the native library's, on the same"
        " path and on the native fastest (%s); each median/fastest\n",
        velvane::VoicePathName(fastest));
    std::printf("%-13s %-7s %13s %13s %13s %15s\n", "patch", "path", "native", "wine (DLL)",
                "same path", "native fastest");
    for (const Patch& patch : kPatches) {
        const std::optional<Summary> nativeFastest = summary(CaseName(patch, "native", fastest));
        for (velvane::VoicePath path : velvane::AvailableVoicePaths()) {
            const std::optional<Summary> native = summary(CaseName(patch, "native", path));
            const std::optional<Summary> wine = summary(CaseName(patch, "wine", path));
            if (!native || !wine || !nativeFastest) continue;
            std::printf("%-13s %-7s %6.2f/%-6.2f %6.2f/%-6.2f %5.2fx/%5.2fx %6.2fx/%5.2fx\n",
                        patch.name, velvane::VoicePathName(path), native->median * 1e9,
                        native->fastest * 1e9, wine->median * 1e9, wine->fastest * 1e9,
                        wine->median / native->median, wine->fastest / native->fastest,
                        wine->median / nativeFastest->median,
                        wine->fastest / nativeFastest->fastest);
        }
    }
    return 0;
}
