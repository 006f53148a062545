// machine_soak: random songs through both plug-ins for as long as asked, on several
// threads. Each song drives a synthesizer through the operation table and runs every
// block it renders through an inverter, as a host chains a generator into an effect.
// Faults are printed with the seed and song that replay them; the run goes on.
//
//   machine_soak [--minutes M] [--threads T] [--seed S] [--plugins DIR]
//
// Exit status 1 when anything was found.
#include <fmt/format.h>

#include <atomic>
#include <bit>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/loader/dynamic_library.h"
#include "host/validate/call_sequence.h"
#include "host/validate/check.h"
#include "interface/contract.h"

namespace {

using namespace host::validate;
using Clock = std::chrono::steady_clock;

using machines::kSampleRate;
// A worker looks at the clock only between songs, so this length also sets how far a run can go on
// past its end time.
constexpr int32_t kBlocksPerSong = 2000;

struct Options {
    double minutes = 1.0;
    // hardware_concurrency may return 0 when the count is unknown, and one core halves to 0, so
    // the maximum keeps at least one worker; 16 gives 8.
    int threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency() / 2));
    uint64_t seed = 1;
    std::filesystem::path plugins = MACHINES_PLUGIN_DIR;
};

// Shared by the workers and the reporting main thread. The atomic counters are read without a
// lock, so a report made during the run may mix values from slightly different moments. The mutex
// keeps a fault's several lines from mingling with a progress line.
struct Totals {
    std::atomic<int64_t> samples{0};
    std::atomic<int64_t> songs{0};
    std::atomic<int64_t> calls{0};
    std::atomic<int64_t> faults{0};
    std::mutex printing;
};

// The function pointers lead into the loaded library, so main keeps both library objects until the
// workers are joined. Main also tests the pointers for null before anything calls through them.
ValidationTarget Target(const host::DynamicLibrary& library, const std::filesystem::path& path) {
    return {path, library.FunctionNamed<machines::GetInfoFunction>("GetInfo"),
            library.FunctionNamed<machines::CreateMachineFunction>("CreateMachine")};
}

// Hashes bit patterns, left channel first, so 0.0 and -0.0 differ. Both steps are reversible on 64
// bits (the multiplier is odd), so between blocks of equal length a single changed sample always
// changes the result.
uint64_t Digest(std::span<const float> left, std::span<const float> right) {
    uint64_t hash = 0xCBF29CE484222325ull;
    for (const std::span<const float> channel : {left, right}) {
        for (const float s : channel) {
            hash ^= std::bit_cast<uint32_t>(s);
            hash *= 0x100000001B3ull;
        }
    }
    return hash;
}

// Runs the synthesizer's output through the inverter in place and checks that every
// sample came back negated; one buffer for both channels now and then.
void ThroughInverter(machines::Machine& inverter, DrivenMachine& synth, const Call& render,
                     std::vector<float>& left, std::vector<float>& right, bool oneBuffer) {
    // The inverter overwrites its input, so it gets copies; the synthesizer's own buffers stay
    // intact as the reference for the comparison below and for the digest taken afterwards.
    left.assign(synth.Left().begin(), synth.Left().end());
    right.assign(synth.Right().begin(), synth.Right().end());
    // Opened only after the copies are made, because assign may allocate and would be counted
    // against the inverter.
    TrafficScope scope;
    inverter.Render(left.data(), oneBuffer ? left.data() : right.data(), render.SampleCount(),
                    render.TrackCount());
    const TrafficCount count = scope.Stop();
    Require(!count.Any(), "the inverter's Render allocated {} heap blocks and took {} locks",
            count.allocations, count.locks);
    for (size_t i = 0; i < left.size(); ++i) {
        // Flipping the top bit negates a float exactly: 1.0 is 0x3F800000 and must come back as
        // 0xBF800000. Comparing bits also tells 0.0 from -0.0 and works for NaN, which never
        // equals itself.
        const uint32_t expected = std::bit_cast<uint32_t>(synth.Left()[i]) ^ 0x80000000u;
        Require(std::bit_cast<uint32_t>(left[i]) == expected,
                "the inverter did not negate sample {} exactly", i);
        // With one buffer the right vector was never handed over and still holds the plain copy,
        // so only the left one can be checked.
        if (!oneBuffer) {
            const uint32_t expectedRight = std::bit_cast<uint32_t>(synth.Right()[i]) ^ 0x80000000u;
            Require(std::bit_cast<uint32_t>(right[i]) == expectedRight,
                    "the inverter did not negate right sample {} exactly", i);
        }
    }
}

// One song; returns the samples rendered. Throws CheckFailure on a fault.
int64_t PlaySong(const ValidationTarget& synthTarget, const ValidationTarget& inverterTarget,
                 uint64_t songSeed, CallLog& log, Totals& totals) {
    // Every random choice of the song comes from this generator in a fixed order, so the seed
    // alone replays it. A draw added or moved changes what all later draws give for known seeds.
    Random random(songSeed);
    const machines::PluginDescriptor& descriptor = *synthTarget.getInfo();
    CallSequenceShape shape;
    shape.blocks = kBlocksPerSong;
    // One song in four also carries values outside the declared ranges.
    const bool wild = random.Chance(1, 4);
    shape.wildParameters = shape.wildRows = shape.wildRenders = wild;
    const std::vector<Call> song = RandomCallSequence(descriptor, shape, random);
    // Settled before playing, since the digests must be gathered during the first pass.
    const bool replay = random.Chance(1, 8);

    DrivenMachine synth(synthTarget, log);
    RequireCreated(synth);
    machines::Machine* inverter = inverterTarget.createMachine();
    Require(inverter != nullptr, "the inverter's CreateMachine returned a null pointer");
    std::vector<float> left, right;
    std::vector<uint64_t> digests;
    int64_t samples = 0;
    // The inverter is a raw pointer, so both ways out of this block must call Destroy: the handler
    // before it rethrows, and the line after it on success.
    try {
        for (const Call& call : song) {
            synth.Play(call);
            if (call.kind == CallKind::kParameterChanged) {
                inverter->ParameterChanged(call.args[0], call.args[1]);
            }
            if (call.kind != CallKind::kRender) continue;
            RequireSoundOutput(synth, !wild);
            RequireRealTimeSafe(synth);
            ThroughInverter(*inverter, synth, call, left, right, random.Chance(1, 16));
            if (replay) digests.push_back(Digest(synth.Left(), synth.Right()));
            // A negative sample count adds nothing instead of lowering the total.
            samples += std::max(call.SampleCount(), 0);
        }
    } catch (...) {
        inverter->Destroy(1);
        throw;
    }
    inverter->Destroy(1);
    // Reached only when every block passed; a song that fails earlier adds nothing to calls,
    // samples or songs. The replay's calls are not counted.
    totals.calls += static_cast<int64_t>(song.size());

    if (replay) {
        // The same song once more on a new machine must give the same blocks.
        CallLog replayLog;
        // The replay has its own log, so a mismatch is reported with the calls of the first pass.
        DrivenMachine again(synthTarget, replayLog, 1);
        RequireCreated(again);
        size_t block = 0;
        for (const Call& call : song) {
            again.Play(call);
            if (call.kind != CallKind::kRender) continue;
            // Digests were stored one per render, so block counts renders and not calls: the third
            // render is held against digests[2].
            Require(Digest(again.Left(), again.Right()) == digests[block],
                    "a replay of the song rendered block {} differently", block);
            ++block;
        }
    }
    return samples;
}

void Worker(int index, const Options& options, const ValidationTarget& synthTarget,
            const ValidationTarget& inverterTarget, Clock::time_point end, Totals& totals) {
    auto log = std::make_unique<CallLog>();
    for (uint64_t song = 0; Clock::now() < end; ++song) {
        // The seed depends only on the run's seed, the thread index and the song index. Thread 0's
        // song 5 is therefore the same with 2 threads or 16, and a failed song does not shift the
        // next.
        const uint64_t songSeed =
            DeriveSeed(options.seed, fmt::format("thread {} song {}", index, song));
        log->Clear();
        try {
            totals.samples += PlaySong(synthTarget, inverterTarget, songSeed, *log, totals);
            ++totals.songs;
        } catch (const CheckFailure& failure) {
            ++totals.faults;
            std::lock_guard lock(totals.printing);
            fmt::print("FAULT thread {} song {} (song seed {}): {}\n{}", index, song, songSeed,
                       failure.reason, log->Format(40, synthTarget.getInfo()));
            // Flushed at once, so the report is already out if a later song brings the process
            // down.
            std::fflush(stdout);
        }
    }
}

Options Parse(int argc, char** argv) {
    Options options;
    // Takes the arguments as name and value pairs; the bound makes sure that a value follows each
    // name read.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const char* value = argv[i + 1];
        if (name == "--minutes") {
            options.minutes = std::atof(value);
        } else if (name == "--threads") {
            // atoi gives 0 for text that is not a number; this and negative counts become one
            // thread.
            options.threads = std::max(1, std::atoi(value));
        } else if (name == "--seed") {
            options.seed = std::strtoull(value, nullptr, 10);
        } else if (name == "--plugins") {
            options.plugins = value;
        } else {
            fmt::print(stderr, "machine_soak: unknown option {}\n", name);
            std::exit(2);
        }
    }
    return options;
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = Parse(argc, argv);
    const std::filesystem::path synthPath = options.plugins / "Velvane.so";
    const std::filesystem::path inverterPath = options.plugins / "Ostrel.so";
    const host::DynamicLibrary synthLibrary = host::DynamicLibrary::Open(synthPath);
    const host::DynamicLibrary inverterLibrary = host::DynamicLibrary::Open(inverterPath);
    const ValidationTarget synth = Target(synthLibrary, synthPath);
    const ValidationTarget inverter = Target(inverterLibrary, inverterPath);
    if (!synth.getInfo || !synth.createMachine || !inverter.getInfo || !inverter.createMachine) {
        fmt::print(stderr, "machine_soak: a library lacks GetInfo or CreateMachine\n");
        return 2;
    }
    // If the counters did not work they would show zero traffic, and the real-time checks would
    // pass without testing anything.
    if (!AllocationCountingWorks() || !LockCountingWorks()) {
        fmt::print(stderr, "machine_soak: this build cannot count heap blocks and locks\n");
        return 2;
    }

    fmt::print("soak: {} min on {} threads, seed {}, {} and {}\n", options.minutes, options.threads,
               options.seed, synthPath.string(), inverterPath.string());
    std::fflush(stdout);
    Totals totals;
    const Clock::time_point start = Clock::now();
    // The ratio of 60 makes the unit a minute with fractions, so 0.5 becomes 30 seconds in the
    // clock's own ticks.
    const Clock::time_point end =
        start + std::chrono::duration_cast<Clock::duration>(
                    std::chrono::duration<double, std::ratio<60>>(options.minutes));
    std::vector<std::thread> workers;
    for (int t = 0; t < options.threads; ++t) {
        // std::thread copies its arguments, and Totals cannot be copied, so the shared objects go
        // in as reference wrappers. They must outlive the workers, which the join below ensures.
        workers.emplace_back(Worker, t, std::cref(options), std::cref(synth), std::cref(inverter),
                             end, std::ref(totals));
    }
    const auto report = [&](const char* what) {
        const double minutes =
            std::chrono::duration<double, std::ratio<60>>(Clock::now() - start).count();
        std::lock_guard lock(totals.printing);
        fmt::print("{} {:.1f} min: {} songs, {} calls, {:.3f} h of audio, {} faults\n", what,
                   minutes, totals.songs.load(), totals.calls.load(),
                   static_cast<double>(totals.samples.load()) / kSampleRate / 3600.0,
                   totals.faults.load());
        std::fflush(stdout);
    };
    while (Clock::now() < end) {
        // Wakes each minute or at the end, whichever is first: 2.5 minutes give reports after
        // about 1 and 2, then the final one.
        std::this_thread::sleep_until(std::min(end, Clock::now() + std::chrono::minutes(1)));
        if (Clock::now() < end) report("soak: after");
    }
    // Songs under way at the end time are still finished, and the final report and exit status
    // must include them.
    for (std::thread& worker : workers) worker.join();
    report("soak: done after");
    return totals.faults.load() == 0 ? 0 : 1;
}
