// What the synthesizer's subnormal state costs (docs/velvane.md, "The subnormal state"),
// on the machine itself, through the LV2 bundle and in play, beside a fresh machine and 32
// held notes measured in the same run.
//
// The state: note starts on tracks whose voices still sound, each cutting the last one's
// fast release short, until every voice's level is subnormal and its fast release's rate
// rounds to 0. The machine itself gets there from 8192 rows on tracks 0..31 in turn with a
// 1-sample Render after every second one; the bundle from 8192 MIDI note-ons, two a
// frame, at 44.1 kHz (the machine's own 1-sample blocks cut at events) and at 48 kHz.
// Each case checks that the state was reached before it measures silence in it.
//
// play delivers live notes before each of the song's Render calls, so it reaches the state
// only with a block size below 32 and 32 note-ons a call: its cases play a song of one
// live Velvane with block sizes 1 and 16, the render thread's work for each call (the
// notes delivered, the song's Render call, the step to a 48 kHz device where there is
// one); each checks that the state was reached from the output (every sample subnormal).
//
// The other cases render silence (no events) in blocks of 64, 256 and 1024 frames. Counter
// realtime_factor: seconds of audio rendered per second of work. After the runs, a
// table gives each case's factor beside the fresh machine's and the 32 held notes' at the
// same rate and block size.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/representative_run.h"
#include "host/loader/plugin_catalog.h"
#include "host/play/device_resampling.h"
#include "host/play/live_notes.h"
#include "host/play/midi_queue.h"
#include "host/play/song_playback.h"
#include "host/song/song_parser.h"
#include "host/song/value_names.h"
#include "interface/contract.h"
#include "live/live_profile.h"
#include "live/live_stream.h"
#include "live/midi_voices.h"
#include "live/resampler.h"
#include "profiles/machine_profiles.h"
#include "synth/synth_machine.h"
#include "synth/synth_parameters.h"
#include "tests/lv2/lilv_host.h"

namespace {

constexpr int32_t kVoices = 32;
constexpr int32_t kStateRows = 8192;

enum class Start { kFresh, kHeld, kSubnormal };
const char* StartName(Start start) {
    switch (start) {
        case Start::kFresh: return "fresh";
        case Start::kHeld: return "held_32";
        case Start::kSubnormal: return "subnormal";
    }
    return "";
}

// The keys of the state's notes: 64 in turn, so that no key is still held when it comes
// again and each note takes the track of the oldest, as the rows take tracks 0..31 in turn.
class Keys {
public:
    int Next() { return 24 + count_++ % 64; }

private:
    int count_ = 0;
};

// Whether every voice holds a fast release that can no longer end: a subnormal level
// falling by a rate of 0.
bool InSubnormalState(const velvane::SynthMachine& machine) {
    for (const velvane::SynthVoice& voice : machine.voices) {
        const float level = voice.Lane(velvane::kAmpLevelRow);
        if (voice.ampEnvelope.stage != velvane::kFastRelease || voice.ampEnvelope.rate != 0.0f ||
            level == 0.0f || std::fabs(level) >= std::numeric_limits<float>::min()) {
            return false;
        }
    }
    return true;
}

void HoldNotes(machines::Machine& machine) {
    const machines::PluginDescriptor& descriptor = velvane::SynthDescriptor();
    machine.ParameterChanged(live::FindParameter(descriptor, "VCA Sustain"), 256);
    for (int32_t track = 0; track < kVoices; ++track)
        machine.PatternRow(track, 24 + 2 * track, 0, 0, 0);
}

void EngineSilence(benchmark::State& state, Start start) {
    const auto frames = static_cast<int32_t>(state.range(0));
    velvane::SynthMachine* machine = velvane::SynthMachine::Create();
    std::vector<float> left(static_cast<size_t>(frames)), right(left.size());
    if (start == Start::kHeld) HoldNotes(*machine);
    if (start == Start::kSubnormal) {
        Keys keys;
        for (int32_t row = 0; row < kStateRows; ++row) {
            machine->PatternRow(row % kVoices, keys.Next(), 0, 0, 0);
            if (row % 2 == 1) machine->Render(left.data(), right.data(), 1, kVoices);
        }
        if (!InSubnormalState(*machine)) {
            machine->Destroy(1);
            state.SkipWithError("the rows did not reach the subnormal state");
            return;
        }
    }
    for (auto _ : state) {
        std::fill(left.begin(), left.end(), 0.0f);
        std::fill(right.begin(), right.end(), 0.0f);
        machine->Render(left.data(), right.data(), frames, kVoices);
        benchmark::DoNotOptimize(left.data());
        benchmark::ClobberMemory();
    }
    const bool stillThere = start != Start::kSubnormal || InSubnormalState(*machine);
    machine->Destroy(1);
    if (!stillThere) state.SkipWithError("the machine left the subnormal state while measured");
    state.counters["realtime_factor"] =
        benchmark::Counter(static_cast<double>(frames) / machines::kSampleRate,
                           benchmark::Counter::kIsIterationInvariantRate);
}

// The MIDI that takes the bundle into the state: two note-ons a frame, in runs of 512
// frames (an event port holds 64 KiB).
constexpr uint32_t kStateRun = 512;
std::vector<std::vector<lv2_test::MidiAt>> StateMidi() {
    std::vector<std::vector<lv2_test::MidiAt>> runs;
    Keys keys;
    for (int32_t note = 0; note < kStateRows; ++note) {
        const auto frame = static_cast<uint32_t>(note / 2);
        if (frame % kStateRun == 0 && note % 2 == 0) runs.emplace_back();
        runs.back().push_back({frame % kStateRun, {0x90, static_cast<uint8_t>(keys.Next()), 100}});
    }
    return runs;
}

// The same MIDI through the live library on the machine itself, as the bundle plays it:
// whether it reaches the state at the rate.
bool MidiReachesState(double rate) {
    velvane::SynthMachine* machine = velvane::SynthMachine::Create();
    const live::LiveProfile profile = profiles::MachineProfile(velvane::SynthDescriptor());
    for (const live::ParameterStart& setting : profile.starts) {
        machine->ParameterChanged(live::FindParameter(velvane::SynthDescriptor(), setting.name),
                                  setting.value);
    }
    live::MidiVoices voices(*machine, profile);
    live::LiveStream stream(*machine, &voices);
    bool reached = stream.Open(rate);
    std::vector<float> left(kStateRun), right(kStateRun);
    for (const std::vector<lv2_test::MidiAt>& run : StateMidi()) {
        uint32_t done = 0;
        for (const lv2_test::MidiAt& event : run) {
            const auto frame = static_cast<uint32_t>(event.frame);
            if (frame > done) {
                stream.Produce(left.data() + done, right.data() + done, frame - done);
                done = frame;
            }
            stream.Push(0, live::LiveEvent::Midi(0, live::MidiMessage::Decode(event.bytes.data(),
                                                                              event.bytes.size())));
        }
        stream.Produce(left.data() + done, right.data() + done, kStateRun - done);
    }
    // What the stream still holds back reaches the machine within a block or two.
    for (int block = 0; block < 8; ++block) stream.Produce(left.data(), right.data(), kStateRun);
    reached = reached && InSubnormalState(*machine);
    machine->Destroy(1);
    return reached;
}

void Lv2Silence(benchmark::State& state, double rate, Start start) {
    const auto frames = static_cast<uint32_t>(state.range(0));
    lv2_test::Instance instance(lv2_test::kVelvaneUri, rate);
    if (!instance.ok()) {
        state.SkipWithError("the bundle did not instantiate");
        return;
    }
    std::vector<float> left(std::max(frames, kStateRun)), right(left.size());
    if (start == Start::kHeld) {
        instance.SetControl("vca_sustain", 256.0f);
        std::vector<lv2_test::MidiAt> notes;
        for (int voice = 0; voice < kVoices; ++voice) {
            notes.push_back({0, {0x90, static_cast<uint8_t>(36 + 2 * voice), 100}});
        }
        instance.Run(kStateRun, notes, left.data(), right.data());
    }
    if (start == Start::kSubnormal) {
        if (!MidiReachesState(rate)) {
            state.SkipWithError("the MIDI did not reach the subnormal state");
            return;
        }
        for (const std::vector<lv2_test::MidiAt>& run : StateMidi()) {
            instance.Run(kStateRun, run, left.data(), right.data());
        }
    }
    // Past the latency, so that what is measured is the state itself.
    const std::vector<lv2_test::MidiAt> none;
    for (int block = 0; block < 8; ++block)
        instance.Run(kStateRun, none, left.data(), right.data());
    for (auto _ : state) {
        instance.Run(frames, none, left.data(), right.data());
        benchmark::DoNotOptimize(left.data());
        benchmark::ClobberMemory();
    }
    state.counters["realtime_factor"] = benchmark::Counter(
        static_cast<double>(frames) / rate, benchmark::Counter::kIsIterationInvariantRate);
}

// Every sample of a block non-zero and subnormal.
bool AllSubnormal(const std::vector<float>& samples, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        const float x = samples[static_cast<size_t>(i)];
        if (x == 0.0f || std::fabs(x) >= std::numeric_limits<float>::min()) return false;
    }
    return count > 0;
}

void PlaySilence(benchmark::State& state, double deviceRate, Start start) {
    const auto blockSize = static_cast<int32_t>(state.range(0));
    host::PluginCatalog catalog(host::PluginFolders({MACHINES_PLUGIN_DIR}));
    // A machine with nothing to play: every track is live. The notes sustain, so that 32
    // held ones keep sounding.
    host::Song song =
        host::ParseSong("block-size " + std::to_string(blockSize) +
                            "\nlength 100000\nmachine lead Velvane\n  VCA Sustain = 256\nend\n",
                        "state.song", catalog, host::ReadNamedValues);
    const host::play::LiveTarget target = host::play::PrepareLiveTarget(song, "lead");
    host::play::SongPlayback::Options options;
    options.loop = true;
    options.allTracks = target.machine;
    host::play::SongPlayback playback(song, options, nullptr);
    host::play::MidiQueue queue;
    host::play::LiveNotes notes(queue, target);
    std::unique_ptr<live::Resampler> resampler;
    if (deviceRate != machines::kSampleRate) {
        resampler = std::make_unique<live::Resampler>();
        resampler->Open(machines::kSampleRate, deviceRate, static_cast<size_t>(blockSize));
    }
    host::play::DeviceResampling device(resampler.get(), static_cast<size_t>(blockSize));
    std::vector<float> left(static_cast<size_t>(blockSize)), right(left.size());
    const auto noteOn = [&](int key) {
        queue.Push({live::MidiMessage::Kind::kNoteOn, static_cast<uint8_t>(key)});
    };
    if (start == Start::kHeld) {
        for (int voice = 0; voice < kVoices; ++voice) noteOn(36 + 2 * voice);
    }
    if (start == Start::kSubnormal) {
        // A call of 1 sample takes a fade down by a 32nd only: 8192 calls are enough for
        // every block size below 32.
        Keys keys;
        for (int32_t call = 0; call < kStateRows; ++call) {
            for (int32_t voice = 0; voice < kVoices; ++voice) noteOn(keys.Next());
            notes.Deliver(playback);
            playback.RenderNext(left.data(), right.data());
        }
        // Past the time any fade still moving would need to end and attack anew.
        for (int32_t sample = 0; sample < 64; sample += blockSize) {
            playback.RenderNext(left.data(), right.data());
        }
        if (!AllSubnormal(left, playback.RenderNext(left.data(), right.data()))) {
            state.SkipWithError("the live notes did not reach the subnormal state");
            return;
        }
    }
    for (auto _ : state) {
        notes.Deliver(playback);
        const int32_t count = playback.RenderNext(left.data(), right.data());
        const host::play::DeviceResampling::Frames frames =
            device.Convert(left.data(), right.data(), static_cast<size_t>(count));
        benchmark::DoNotOptimize(frames.left);
        benchmark::ClobberMemory();
    }
    state.counters["realtime_factor"] =
        benchmark::Counter(static_cast<double>(blockSize) / machines::kSampleRate,
                           benchmark::Counter::kIsIterationInvariantRate);
}

// Each case's factor beside the fresh machine's and the held notes' of the same place,
// rate and block size: "engine_subnormal/256" beside "engine_fresh/256" and
// "engine_held_32/256".
class StateTable : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (!IsRepresentativeRun(run)) continue;
            const std::string name = run.run_name.function_name + "/" + run.run_name.args;
            if (!factors_.count(name)) order_.push_back(name);
            factors_[name] = run.counters.at("realtime_factor");
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\n%-32s %14s %12s %12s\n", "silence in the state", "x real time", "fresh / it",
                    "held / it");
        for (const std::string& name : order_) {
            const size_t at = name.find("subnormal");
            if (at == std::string::npos) continue;
            const auto other = [&](const char* start) {
                const auto found = factors_.find(name.substr(0, at) + start +
                                                 name.substr(at + std::string("subnormal").size()));
                return found == factors_.end() ? 0.0 : found->second / factors_[name];
            };
            std::printf("%-32s %14.1f %11.1fx %11.2fx\n", name.c_str(), factors_[name],
                        other("fresh"), other("held_32"));
        }
    }

private:
    std::vector<std::string> order_;
    std::map<std::string, double> factors_;
};

// The three starts of a host at each of the device rates, in blocks of the sizes given:
// "lv2_48000_subnormal/256" and the like.
template <typename Case>
void RegisterAtRates(const char* host, Case run, std::initializer_list<int64_t> blocks) {
    for (const double rate : {44100.0, 48000.0}) {
        for (const Start start : {Start::kFresh, Start::kHeld, Start::kSubnormal}) {
            const std::string name = std::string(host) + "_" +
                                     std::to_string(static_cast<int>(rate)) + "_" +
                                     StartName(start);
            benchmark::internal::Benchmark* registered = benchmark::RegisterBenchmark(
                name.c_str(),
                [run, rate, start](benchmark::State& state) { run(state, rate, start); });
            for (const int64_t block : blocks) registered->Arg(block);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    for (const Start start : {Start::kFresh, Start::kHeld, Start::kSubnormal}) {
        benchmark::RegisterBenchmark(
            (std::string("engine_") + StartName(start)).c_str(),
            [start](benchmark::State& state) { EngineSilence(state, start); })
            ->Arg(64)
            ->Arg(256)
            ->Arg(1024);
    }
    RegisterAtRates("lv2", Lv2Silence, {64, 256, 1024});
    RegisterAtRates("play", PlaySilence, {1, 16});
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    StateTable table;
    benchmark::RunSpecifiedBenchmarks(&table);
    benchmark::Shutdown();
    return 0;
}
