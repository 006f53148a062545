// Velvane's LV2 bundle as a DAW drives it, through lilv.
#include <gtest/gtest.h>
#include <lv2/core/lv2.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "host/validate/traffic_counter.h"
#include "interface/contract.h"
#include "interface/plugin_exports.h"
#include "lilv_host.h"

namespace lv2_test {
namespace {

constexpr int32_t kBlock = 256;  // the plug-in's fixed Render length
constexpr int64_t kFrames = 20000;

// Played on the keyboard, with the pedal, the wheel and one control change, and
// messages the machine does not hear, which must not cut its blocks.
const std::vector<MidiAt> kMidi = {
    {0, {0x90, 60, 100}},     // track 0
    {1000, {0x90, 64, 90}},   // track 1
    {1200, {0xE0, 0, 90}},    // pitch bend: ignored
    {1300, {0xD0, 70}},       // channel pressure: ignored
    {1400, {0xB0, 7, 100}},   // volume controller: ignored
    {1500, {0xB0, 64, 127}},  // pedal down
    {1600, {0xB0, 64, 100}},  // still down: ignored
    {2000, {0x80, 60, 0}},    // held by the pedal
    {2600, {0x90, 67, 80}},   // track 2
    {3000, {0xB0, 1, 100}},   // wheel: vibrato 04C3 on tracks 0, 1 and 2
    {3100, {0xB0, 1, 101}},   // the same depth: ignored
    {4000, {0xB0, 64, 0}},    // pedal up: track 0 released
    {5000, {0x80, 64, 0}},    // track 1 released
    {6000, {0x90, 60, 100}},  // track 3, idle longest of all
    {8000, {0xB0, 123, 0}},   // All Notes Off: tracks 2 and 3
};
const std::vector<ControlAt> kControls = {{5500, "vcf_cutoff", 60.0f}};

// The same performance as pattern rows at their frames, and the control change.
struct Row {
    int64_t frame;
    int32_t track, note, command, value;  // track -1: ParameterChanged(note, value)
};
const std::vector<Row> kRows = {
    {0, 0, 61, 0, 0},        {1000, 1, 65, 0, 0},     {2600, 2, 68, 0, 0},
    {3000, 0, 255, 4, 0xC3}, {3000, 1, 255, 4, 0xC3}, {3000, 2, 255, 4, 0xC3},
    {4000, 0, 120, 4, 0xC3}, {5000, 1, 120, 4, 0xC3}, {5500, -1, 15, 0, 60},
    {6000, 3, 61, 4, 0xC3},  {8000, 2, 120, 4, 0xC3}, {8000, 3, 120, 4, 0xC3},
};

constexpr uint32_t kFirstParameterPort = 4;

// A patch as parameter index -> value.
using Patch = std::vector<std::pair<int32_t, int32_t>>;

// The ports' defaults, overridden by a preset's values where given.
Patch PortValues(const std::map<std::string, float>& preset = {}) {
    const LilvPlugin* plugin = World::Get().Plugin(kVelvaneUri);
    Patch patch;
    for (int32_t i = 0; i < GetInfo()->parameterCount; ++i) {
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, kFirstParameterPort + i);
        const std::string symbol = lilv_node_as_string(lilv_port_get_symbol(plugin, port));
        LilvNode* def = nullptr;
        lilv_port_get_range(plugin, port, &def, nullptr, nullptr);
        const auto found = preset.find(symbol);
        patch.push_back({i, found != preset.end() ? static_cast<int32_t>(found->second)
                                                  : lilv_node_as_int(def)});
        lilv_node_free(def);
    }
    return patch;
}

void SetPatch(Instance& velvane, const Patch& patch) {
    const LilvPlugin* plugin = World::Get().Plugin(kVelvaneUri);
    for (const auto& [index, value] : patch) {
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, kFirstParameterPort + index);
        velvane.SetControl(lilv_node_as_string(lilv_port_get_symbol(plugin, port)),
                           static_cast<float>(value));
    }
}

// Where the messages the machine hears without a row (the pedal going down, a key going
// up under it) cut the blocks as the rest do.
const std::vector<int64_t> kCutsWithoutRows = {1500, 2000};

// The machine itself, driven with those rows and Render calls of the fixed length that
// start again at every row and every other cut, as the tracker host plays its rows.
// The plug-in's first run gives it each parameter of the patch that differs from the
// machine's default, in port order.
std::vector<float> MachineWithRows(int64_t frames, const Patch& patch) {
    machines::Machine* machine = CreateMachine();
    for (const auto& [index, value] : patch) {
        if (value != GetInfo()->parameters[index]->defaultValue) {
            machine->ParameterChanged(index, value);
        }
    }
    std::vector<float> left(static_cast<size_t>(frames)), right(left.size());
    size_t row = 0;
    size_t cut = 0;
    for (int64_t at = 0; at < frames;) {
        if (cut < kCutsWithoutRows.size() && kCutsWithoutRows[cut] == at) ++cut;
        for (; row < kRows.size() && kRows[row].frame == at; ++row) {
            const Row& r = kRows[row];
            if (r.track < 0) {
                machine->ParameterChanged(r.note, r.value);
            } else {
                machine->PatternRow(r.track, r.note, 0, r.command, r.value);
            }
        }
        int64_t end = std::min<int64_t>(at + kBlock, frames);
        if (row < kRows.size()) end = std::min(end, kRows[row].frame);
        if (cut < kCutsWithoutRows.size()) end = std::min(end, kCutsWithoutRows[cut]);
        machine->Render(&left[static_cast<size_t>(at)], &right[static_cast<size_t>(at)],
                        static_cast<int32_t>(end - at), machines::kMaxTracks);
        at = end;
    }
    machine->Destroy(1);
    return left;
}

TEST(VelvaneLv2, AtTheMachineRateEveryHostBlockSizeGivesTheMachinesOwnSamples) {
    // Every test here counts allocations and locks in run(); the count must be live.
    ASSERT_TRUE(host::validate::AllocationCountingWorks());
    ASSERT_TRUE(host::validate::LockCountingWorks());
    // The bundle's playable defaults, and the machine's own.
    for (const Patch& patch :
         {PortValues(), PortValues(World::Get().Presets(kVelvaneUri).at("Machine defaults"))}) {
        SCOPED_TRACE(patch[20].second);
        const std::vector<float> expected = MachineWithRows(kFrames, patch);
        std::mt19937 random(14);
        const std::vector<std::function<uint32_t()>> blocks = {
            [] { return 1u; }, [] { return 7u; }, [] { return 64u; }, [] { return 4096u; },
            [&random] { return std::uniform_int_distribution<uint32_t>(1, 5000)(random); }};
        for (size_t b = 0; b < blocks.size(); ++b) {
            SCOPED_TRACE(b);
            Instance velvane(kVelvaneUri, 44100.0);
            ASSERT_TRUE(velvane.ok());
            SetPatch(velvane, patch);
            const auto [left, right] = velvane.Play(kMidi, kControls, kFrames + kBlock, blocks[b]);
            EXPECT_EQ(velvane.Control("latency"), static_cast<float>(kBlock));
            EXPECT_EQ(velvane.RunTraffic(), 0u);
            for (int64_t i = 0; i < kBlock; ++i) ASSERT_EQ(left[static_cast<size_t>(i)], 0.0f);
            // LV2's full scale is 1.0, the machine's 32768.
            std::vector<float> heard(left.begin() + kBlock, left.end());
            for (float& sample : heard) sample *= machines::kFullScale;
            ASSERT_EQ(heard, expected);
            ASSERT_EQ(right, left);
        }
        // Not silence: the comparison covers sound.
        EXPECT_GT(*std::max_element(expected.begin(), expected.end()), 1000.0f);
    }
}

// Frequency of a steady tone from its upward zero crossings, interpolated, between two
// samples (by default to the end).
double Frequency(const std::vector<float>& signal, size_t from, double rate, size_t to = SIZE_MAX) {
    double first = -1, last = -1;
    int crossings = 0;
    for (size_t i = from; i + 1 < std::min(to, signal.size()); ++i) {
        if (signal[i] < 0 && signal[i + 1] >= 0) {
            const double at = static_cast<double>(i) + signal[i] / (signal[i] - signal[i + 1]);
            if (first < 0) first = at;
            last = at;
            ++crossings;
        }
    }
    return crossings > 1 ? rate * (crossings - 1) / (last - first) : 0.0;
}

double Cents(double hz, double reference) { return 1200.0 * std::log2(hz / reference); }

TEST(VelvaneLv2, MidiNote69IsCentredOn440HzAtEveryRate) {
    for (double rate : {44100.0, 48000.0, 96000.0}) {
        SCOPED_TRACE(rate);
        const auto frames = static_cast<int64_t>(1.5 * rate);
        double oscillator[2];
        // Each oscillator alone (a mix of 0 is oscillator 1, 256 oscillator 2), as sine
        // waves that sustain; the default tuning otherwise.
        for (int osc = 0; osc < 2; ++osc) {
            Instance velvane(kVelvaneUri, rate);
            ASSERT_TRUE(velvane.ok());
            velvane.SetControl("osc1_wave", 0.0f);
            velvane.SetControl("osc2_wave", 0.0f);
            velvane.SetControl("vca_sustain", 256.0f);
            velvane.SetControl("osc_mix", osc == 0 ? 0.0f : 256.0f);
            const auto [left, right] =
                velvane.Play({{0, {0x90, 69, 100}}}, {}, frames, [] { return 512u; });
            for (float sample : left) ASSERT_TRUE(std::isfinite(sample));
            EXPECT_EQ(velvane.RunTraffic(), 0u);
            oscillator[osc] = Frequency(left, static_cast<size_t>(rate / 2), rate);
        }
        // The two sit about 10.5 cents apart, as the default "OSC2 Finetune" wants; the
        // note is their centre.
        EXPECT_NEAR(Cents(oscillator[0], 440.0), -5.13, 0.1);
        EXPECT_NEAR(Cents(oscillator[1], 440.0), 5.39, 0.1);
        EXPECT_NEAR(Cents(std::sqrt(oscillator[0] * oscillator[1]), 440.0), 0.0, 1.0);
    }
}

float Peak(const std::vector<float>& samples, size_t from, size_t to) {
    float peak = 0.0f;
    for (size_t i = from; i < to; ++i) peak = std::max(peak, std::fabs(samples[i]));
    return peak;
}

// Oscillator 1's frequency for a MIDI key at the bundle's tuning ("Finetune" 47).
double Oscillator1Hz(int key) {
    return 44100.0 / 2048.0 * std::pow(2.0, (key + 1 - 18 + 47 * 0.0038962) / 12.0);
}

// A tone's frequency over a window from a frame on: 10 ms, or three of its periods where
// that is longer, so that low keys are measured too.
double PitchCents(const std::vector<float>& signal, size_t from, double rate, double hz) {
    const auto window = static_cast<size_t>(rate * std::max(0.01, 3.0 / hz));
    return Cents(Frequency(signal, from, rate, from + window), hz);
}

// Oscillator 1 alone as a sine, through a lowpass filter that stays wide open, so that
// the zero crossings are the oscillator's from the first period on.
void PlainSine(Instance& velvane) {
    velvane.SetControl("osc1_wave", 0.0f);
    velvane.SetControl("osc_mix", 0.0f);
    velvane.SetControl("vcf_envmod", 0.0f);
    velvane.SetControl("vcf_cutoff", 240.0f);
    velvane.SetControl("vcf_resonance", 1.0f);
}

// "Glide in", the machine's own start, moves each oscillator's increment by one table
// entry a sample per Render call, from where the voice was (0 on a fresh voice): the
// higher the key, the longer the slide. "At pitch" starts every key there, on a fresh
// voice and on one that played another key.
TEST(VelvaneLv2, AtPitchNotesStartAtTheirPitchWhereTheMachinesOwnSlideIn) {
    const int keys[] = {28, 40, 52, 64, 76, 88, 100};  // E1 to E7
    for (double rate : {44100.0, 48000.0}) {
        for (const int key : keys) {
            SCOPED_TRACE(testing::Message() << rate << " Hz, key " << key);
            const double hz = Oscillator1Hz(key);
            double settled[2] = {0.0, 0.0};  // seconds until the pitch holds within 5 cents
            for (int atPitch = 0; atPitch < 2; ++atPitch) {
                Instance velvane(kVelvaneUri, rate);
                PlainSine(velvane);
                velvane.SetControl("note_start", static_cast<float>(atPitch));
                const auto frames = static_cast<int64_t>(2.0 * rate);
                const auto [left, right] = velvane.Play(
                    {{0, {0x90, static_cast<uint8_t>(key), 100}}}, {}, frames, [] { return 512u; });
                // Windows every 32 samples from the note's first sample to 1.8 s: from the
                // first of those that all hold the pitch on.
                const auto start = static_cast<size_t>(velvane.Control("latency"));
                constexpr size_t kHop = 32;
                const size_t windows = (static_cast<size_t>(1.8 * rate) - start) / kHop;
                const std::vector<float>& heard = left;
                const auto inTune = [&](size_t window) {
                    return std::fabs(PitchCents(heard, start + window * kHop, rate, hz)) <= 5.0;
                };
                ASSERT_TRUE(inTune(windows));
                size_t first = windows;
                while (first > 0 && inTune(first - 1)) --first;
                settled[atPitch] = static_cast<double>(first * kHop) / rate;
            }
            std::printf(
                "%.1f kHz, key %3d (%7.2f Hz): glides in for %6.1f ms, at pitch from %.1f ms\n",
                rate / 1000.0, key, hz, 1000.0 * settled[0], 1000.0 * settled[1]);
            EXPECT_EQ(settled[1], 0.0);  // from the first window on
            // The machine's own start is off pitch beyond the first 10 ms from E3 up.
            if (key >= 52) {
                EXPECT_GT(settled[0], 0.01);
            }
        }
    }

    // Every voice plays E2 once, shortly, so that E5 comes to a voice that was at E2.
    std::vector<MidiAt> midi;
    for (int voice = 0; voice < 32; ++voice) {
        midi.push_back({voice * 300, {0x90, 40, 100}});
        midi.push_back({voice * 300 + 200, {0x80, 40, 0}});
    }
    constexpr int64_t kReused = 32 * 300 + 2000;
    midi.push_back({kReused, {0x90, 76, 100}});
    for (int glideIn = 0; glideIn < 2; ++glideIn) {
        Instance velvane(kVelvaneUri, 44100.0);
        PlainSine(velvane);
        velvane.SetControl("vca_release", 32.0f);  // the E2s end at once
        velvane.SetControl("note_start", glideIn ? 0.0f : 1.0f);
        const auto [left, right] = velvane.Play(midi, {}, kReused + 4000, [] { return 333u; });
        const double cents = PitchCents(left, kReused + kBlock, 44100.0, Oscillator1Hz(76));
        if (glideIn) {
            EXPECT_GT(std::fabs(cents), 100.0);
        } else {
            EXPECT_LE(std::fabs(cents), 5.0);
        }
    }
}

// The calls around a note's first block change nothing but the glide of that block: keys
// struck again while their voices are at their pitch, under the wheel's vibrato, sound
// exactly as with "Glide in", after the port has changed mid-play.
TEST(VelvaneLv2, AtPitchChangesNothingOfAVoiceAlreadyAtItsPitch) {
    const std::vector<MidiAt> midi = {
        {0, {0x90, 60, 100}},    {0, {0x90, 67, 100}},    {3000, {0xB0, 1, 100}},
        {12000, {0x90, 60, 90}}, {14000, {0x90, 67, 90}}, {16000, {0x90, 60, 90}},
        {20000, {0x80, 60, 0}},  {22000, {0x80, 67, 0}},
    };
    const auto play = [&](float noteStart) {
        Instance velvane(kVelvaneUri, 44100.0);
        return velvane.Play(midi, {{10000, "note_start", noteStart}}, 40000, [] { return 700u; })
            .first;
    };
    const std::vector<float> glideIn = play(0.0f);
    EXPECT_EQ(play(1.0f), glideIn);
    EXPECT_GT(Peak(glideIn, 16000, 20000), 0.01f);
}

TEST(VelvaneLv2, AtPitchLeavesTheGlideOfTheArpeggiosStepsToTheParameter) {
    // A glide of 127 barely moves a pitch; at pitch the note starts there all the same,
    // and the arpeggio's first step (a minor third up, 5293 samples in) stays put.
    Instance velvane(kVelvaneUri, 44100.0);
    PlainSine(velvane);
    velvane.SetControl("note_start", 1.0f);
    velvane.SetControl("glide", 127.0f);
    velvane.SetControl("arpeggiator", 1.0f);  // Minor1
    const auto [left, right] = velvane.Play({{0, {0x90, 64, 100}}}, {}, 20000, [] { return 256u; });
    const double hz = Oscillator1Hz(64);
    EXPECT_LE(std::fabs(PitchCents(left, kBlock, 44100.0, hz)), 5.0);
    EXPECT_LE(std::fabs(PitchCents(left, kBlock + 8000, 44100.0, hz)), 5.0);
    // At a glide of 0 the same step is heard: the machine plays its steps without the
    // "Finetune" (47 steps of 0.38962 cents).
    Instance quick(kVelvaneUri, 44100.0);
    PlainSine(quick);
    quick.SetControl("note_start", 1.0f);
    quick.SetControl("arpeggiator", 1.0f);
    const auto [stepped, unused] =
        quick.Play({{0, {0x90, 64, 100}}}, {}, 20000, [] { return 256u; });
    EXPECT_NEAR(PitchCents(stepped, kBlock + 8000, 44100.0, hz), 300.0 - 47 * 0.38962, 5.0);
}

// "Arp. Tempo" on Host: the arpeggiator plays at the transport's tempo, rounded to the
// whole beats per minute "Arp. BPM" holds and kept within its range, exactly as if the
// port had been set to it at the position's frame. On Own, and for positions without a
// tempo, the port's value stays.
TEST(VelvaneLv2, HostTempoSetsTheArpeggiosBpmAtThePositionsFrame) {
    constexpr int64_t kFramesPlayed = 44100;
    const auto play = [](float source, float bpm, const std::vector<TempoAt>& tempos,
                         const std::vector<ControlAt>& controls) {
        Instance velvane(kVelvaneUri, 44100.0);
        velvane.SetControl("arpeggiator", 1.0f);  // Minor1
        velvane.SetControl("arp_tempo", source);
        velvane.SetControl("arp_bpm", bpm);
        std::mt19937 random(7);
        auto out = velvane.Play(
            {{0, {0x90, 60, 100}}, {5000, {0x90, 67, 100}}}, controls, kFramesPlayed,
            [&random] { return std::uniform_int_distribution<uint32_t>(1, 3000)(random); }, tempos);
        EXPECT_EQ(velvane.RunTraffic(), 0u);
        return out.first;
    };
    const std::vector<float> own = play(0.0f, 125.0f, {}, {});
    struct Case {
        float source;
        std::vector<TempoAt> tempos;
        float heardAs;  // the "Arp. BPM" the machine plays at from frame 0
    };
    const Case cases[] = {
        {1.0f, {{0, 97.6f}}, 98.0f}, {1.0f, {{0, 140.5f}}, 141.0f},
        {1.0f, {{0, 20.0f}}, 32.0f}, {1.0f, {{0, 5000.0f}}, 1024.0f},
        {1.0f, {{0, NAN}}, 125.0f},  {0.0f, {{0, 97.6f}}, 125.0f},
        {1.0f, {}, 125.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.source << " " << c.heardAs);
        const std::vector<float> heard = play(c.source, 125.0f, c.tempos, {});
        EXPECT_EQ(heard, play(0.0f, c.heardAs, {}, {}));
        EXPECT_EQ(heard == own, c.heardAs == 125.0f);
    }
    // A new tempo within the run acts at its frame, before the second key.
    EXPECT_EQ(play(1.0f, 125.0f, {{0, 125.0f}, {3000, 180.0f}}, {}),
              play(0.0f, 125.0f, {}, {{3000, "arp_bpm", 180.0f}}));
}

TEST(VelvaneLv2, OutsideTheMachineRateTheOutputIsTheSameForEveryHostBlockSize) {
    std::vector<float> first;
    std::mt19937 random(48);
    for (int pass = 0; pass < 3; ++pass) {
        Instance velvane(kVelvaneUri, 48000.0);
        const auto [left, right] = velvane.Play(kMidi, kControls, kFrames, [&] {
            return pass == 0   ? 256u
                   : pass == 1 ? 1u
                               : std::uniform_int_distribution<uint32_t>(1, 4096)(random);
        });
        EXPECT_EQ(velvane.RunTraffic(), 0u);
        // A block at the host's rate and the converter's look-ahead of 32 frames at
        // the machine's: 315 frames (docs/lv2.md).
        EXPECT_GT(velvane.Control("latency"), 256.0f * 48000.0f / 44100.0f + 32.0f);
        EXPECT_LE(velvane.Control("latency"), 320.0f);
        if (pass == 0) {
            first = left;
            EXPECT_GT(*std::max_element(left.begin(), left.end()), 0.01f);
        } else {
            EXPECT_EQ(left, first);
        }
    }
}

TEST(VelvaneLv2, ParameterPortsAreTheMachinesDescriptorRecords) {
    World& world = World::Get();
    const LilvPlugin* plugin = world.Plugin(kVelvaneUri);
    ASSERT_NE(plugin, nullptr);
    const machines::PluginDescriptor& descriptor = *GetInfo();
    machines::Machine* machine = CreateMachine();
    // The parameters, then the MIDI channel, the note start and the arpeggiator's tempo.
    ASSERT_EQ(lilv_plugin_get_num_ports(plugin),
              kFirstParameterPort + static_cast<uint32_t>(descriptor.parameterCount) + 3);
    LilvNode* enumeration = lilv_new_uri(world.world(), LV2_CORE__enumeration);
    LilvNode* integer = lilv_new_uri(world.world(), LV2_CORE__integer);
    int enumerations = 0;
    for (int32_t i = 0; i < descriptor.parameterCount; ++i) {
        const machines::ParameterDescriptor& parameter = *descriptor.parameters[i];
        SCOPED_TRACE(parameter.name);
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, kFirstParameterPort + i);
        LilvNode* name = lilv_port_get_name(plugin, port);
        EXPECT_STREQ(lilv_node_as_string(name), parameter.name);
        lilv_node_free(name);
        LilvNode *def = nullptr, *min = nullptr, *max = nullptr;
        lilv_port_get_range(plugin, port, &def, &min, &max);
        EXPECT_EQ(lilv_node_as_int(min), parameter.minValue);
        EXPECT_EQ(lilv_node_as_int(max), parameter.maxValue);
        // Concert pitch and the playable patch; the rest are the machine's defaults.
        const std::map<std::string, int32_t> changed = {
            {"Finetune", 47}, {"VCA Sustain", 160}, {"VCA Release", 13230}, {"Volume", 14}};
        const auto found = changed.find(parameter.name);
        EXPECT_EQ(lilv_node_as_int(def),
                  found != changed.end() ? found->second : parameter.defaultValue);
        lilv_node_free(def);
        lilv_node_free(min);
        lilv_node_free(max);
        EXPECT_TRUE(lilv_port_has_property(plugin, port, integer));
        if (!lilv_port_has_property(plugin, port, enumeration)) continue;
        ++enumerations;
        // Every scale point is one of the machine's own value texts.
        LilvScalePoints* points = lilv_port_get_scale_points(plugin, port);
        int count = 0;
        LILV_FOREACH(scale_points, p, points) {
            const LilvScalePoint* point = lilv_scale_points_get(points, p);
            const int32_t value = lilv_node_as_int(lilv_scale_point_get_value(point));
            char text[64] = {};
            ASSERT_TRUE(machine->FormatValue(text, i, value));
            EXPECT_STREQ(lilv_node_as_string(lilv_scale_point_get_label(point)), text);
            ++count;
        }
        lilv_scale_points_free(points);
        EXPECT_GE(count, 2);
    }
    // The two wave selectors, the sync switch, the filter type and the arpeggiator.
    EXPECT_EQ(enumerations, 5);
    lilv_node_free(integer);
    lilv_node_free(enumeration);
    machine->Destroy(1);
}

// The label -> value of a port's scale points.
std::map<std::string, int32_t> ScalePoints(const LilvPlugin* plugin, const LilvPort* port) {
    std::map<std::string, int32_t> labelled;
    LilvScalePoints* points = lilv_port_get_scale_points(plugin, port);
    LILV_FOREACH(scale_points, p, points) {
        const LilvScalePoint* point = lilv_scale_points_get(points, p);
        labelled[lilv_node_as_string(lilv_scale_point_get_label(point))] =
            lilv_node_as_int(lilv_scale_point_get_value(point));
    }
    lilv_scale_points_free(points);
    return labelled;
}

TEST(VelvaneLv2, ControlsShowTimesRatesAndCutoffsAsAMusicianReadsThem) {
    World& world = World::Get();
    LilvWorld* w = world.world();
    const LilvPlugin* plugin = world.Plugin(kVelvaneUri);
    LilvNode* logarithmic = lilv_new_uri(w, "http://lv2plug.in/ns/ext/port-props#logarithmic");
    LilvNode* hidden = lilv_new_uri(w, "http://lv2plug.in/ns/ext/port-props#notOnGUI");
    LilvNode* unit = lilv_new_uri(w, "http://lv2plug.in/ns/extensions/units#unit");
    LilvNode* conversion = lilv_new_uri(w, "http://lv2plug.in/ns/extensions/units#conversion");
    LilvNode* to = lilv_new_uri(w, "http://lv2plug.in/ns/extensions/units#to");
    LilvNode* factor = lilv_new_uri(w, "http://lv2plug.in/ns/extensions/units#factor");
    const auto port = [&](const char* symbol) {
        LilvNode* node = lilv_new_string(w, symbol);
        const LilvPort* found = lilv_plugin_get_port_by_symbol(plugin, node);
        lilv_node_free(node);
        return found;
    };
    const auto unitOf = [&](const LilvPort* p) {
        LilvNodes* units = lilv_port_get_value(plugin, p, unit);
        std::string uri = units ? lilv_node_as_uri(lilv_nodes_get_first(units)) : "";
        lilv_nodes_free(units);
        return uri;
    };
    for (const char* symbol :
         {"vca_attack", "vca_decay", "vca_release", "vcf_attack", "vcf_decay", "vcf_release"}) {
        SCOPED_TRACE(symbol);
        const LilvPort* p = port(symbol);
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(lilv_port_has_property(plugin, p, logarithmic));
        // Samples at 44.1 kHz, which convert to milliseconds.
        LilvNode* sample = lilv_new_uri(w, unitOf(p).c_str());
        LilvNode* how = lilv_world_get(w, sample, conversion, nullptr);
        ASSERT_NE(how, nullptr);
        LilvNode* target = lilv_world_get(w, how, to, nullptr);
        LilvNode* by = lilv_world_get(w, how, factor, nullptr);
        EXPECT_STREQ(lilv_node_as_uri(target), "http://lv2plug.in/ns/extensions/units#ms");
        EXPECT_NEAR(lilv_node_as_float(by) * 44.1, 1.0, 1e-6);  // a float
        for (LilvNode* node : {sample, how, target, by}) lilv_node_free(node);
        const auto points = ScalePoints(plugin, p);
        EXPECT_EQ(points.at("100 ms"), 4410);
        EXPECT_EQ(points.at("1 s"), 44100);
        EXPECT_EQ(points.at("5 s"), 220500);
    }
    // 0.000005 radians per filter update, every 65 samples: 1852 steps make 1 Hz.
    EXPECT_TRUE(lilv_port_has_property(plugin, port("vcf_lfo_speed"), logarithmic));
    EXPECT_EQ(ScalePoints(plugin, port("vcf_lfo_speed")).at("1 Hz"), 1852);
    EXPECT_EQ(ScalePoints(plugin, port("vcf_cutoff")).at("1.49 kHz"), 120);
    EXPECT_EQ(unitOf(port("osc2_detune")), "http://lv2plug.in/ns/extensions/units#semitone12TET");
    EXPECT_EQ(unitOf(port("arp_bpm")), "http://lv2plug.in/ns/extensions/units#bpm");
    // The bundle's own choices, each starting at the machine's behaviour.
    const std::map<std::string, std::map<std::string, int32_t>> choices = {
        {"note_start", {{"Glide in", 0}, {"At pitch", 1}}},
        {"arp_tempo", {{"Own", 0}, {"Host", 1}}}};
    for (const char* symbol : {"midi_channel", "note_start", "arp_tempo"}) {
        SCOPED_TRACE(symbol);
        const LilvPort* p = port(symbol);
        ASSERT_NE(p, nullptr);
        LilvNode* def = nullptr;
        lilv_port_get_range(plugin, p, &def, nullptr, nullptr);
        EXPECT_EQ(lilv_node_as_int(def), 0);
        lilv_node_free(def);
        const auto points = ScalePoints(plugin, p);
        if (choices.count(symbol)) {
            EXPECT_EQ(points, choices.at(symbol));
        } else {
            EXPECT_EQ(points.size(), 17u);
            EXPECT_EQ(points.at("Omni"), 0);
            EXPECT_EQ(points.at("16"), 16);
        }
    }
    // The MIDI input takes the transport's positions.
    LilvNode* supports = lilv_new_uri(w, "http://lv2plug.in/ns/ext/atom#supports");
    LilvNodes* types = lilv_port_get_value(plugin, port("midi_in"), supports);
    std::vector<std::string> supported;
    LILV_FOREACH(nodes, t, types) supported.push_back(lilv_node_as_uri(lilv_nodes_get(types, t)));
    EXPECT_NE(
        std::find(supported.begin(), supported.end(), "http://lv2plug.in/ns/ext/time#Position"),
        supported.end());
    lilv_nodes_free(types);
    lilv_node_free(supports);
    // Every Velvane control is shown; Ostrel's one, which changes nothing, is not.
    for (uint32_t i = 0; i < lilv_plugin_get_num_ports(plugin); ++i) {
        EXPECT_FALSE(
            lilv_port_has_property(plugin, lilv_plugin_get_port_by_index(plugin, i), hidden));
    }
    const LilvPlugin* ostrel = world.Plugin(kOstrelUri);
    LilvNode* nofunction = lilv_new_string(w, "nofunction");
    EXPECT_TRUE(
        lilv_port_has_property(ostrel, lilv_plugin_get_port_by_symbol(ostrel, nofunction), hidden));
    for (LilvNode* node : {logarithmic, hidden, unit, conversion, to, factor, nofunction}) {
        lilv_node_free(node);
    }
}

TEST(VelvaneLv2, TheDefaultPatchHoldsAKeyAndFallsSilentAfterItsRelease) {
    constexpr int64_t kSecond = 44100;
    Instance velvane(kVelvaneUri, 44100.0);
    const auto [left, right] = velvane.Play({{0, {0x90, 60, 100}}, {2 * kSecond, {0x80, 60, 0}}},
                                            {}, 3 * kSecond, [] { return 512u; });
    const auto at = [](double seconds) { return static_cast<size_t>(seconds * kSecond); };
    const float held = Peak(left, at(1.0), at(1.1));
    const float released = Peak(left, at(2.6), at(3.0));
    std::printf("held key: peak %.4f at 1 s, %.2g from 0.6 s after its release\n", held, released);
    EXPECT_GT(held, 0.02f);
    EXPECT_GT(Peak(left, at(1.9), at(2.0)), 0.02f);
    EXPECT_EQ(released, 0.0f);
    // The machine's own defaults let the same key die long before.
    Instance machine(kVelvaneUri, 44100.0);
    SetPatch(machine, PortValues(World::Get().Presets(kVelvaneUri).at("Machine defaults")));
    const auto [dead, unused] =
        machine.Play({{0, {0x90, 60, 100}}}, {}, at(1.1), [] { return 512u; });
    EXPECT_EQ(Peak(dead, at(1.0), at(1.1)), 0.0f);
}

// Held chords at the default patch: 8 keys below full scale, 32 (every voice) within
// +6 dBFS, for clustered and spread keys, every wave.
TEST(VelvaneLv2, TheDefaultPatchLeavesHeadroomForEveryVoice) {
    const char* const waves[] = {"Sine", "Sawtooth", "Square", "Triangle", "Random"};
    for (int w = 0; w < 5; ++w) {
        const char* wave = waves[w];
        const auto waveValue = static_cast<float>(w);
        for (int keys : {8, 32}) {
            for (int spacing : {1, 3}) {
                std::vector<MidiAt> chord;
                for (int k = 0; k < keys; ++k) {
                    chord.push_back({0, {0x90, static_cast<uint8_t>(24 + k * spacing % 96), 100}});
                }
                Instance velvane(kVelvaneUri, 44100.0);
                velvane.SetControl("osc1_wave", waveValue);
                velvane.SetControl("osc2_wave", waveValue);
                const auto [left, right] = velvane.Play(chord, {}, 2 * 44100, [] { return 512u; });
                const float peak = Peak(left, 0, left.size());
                std::printf("%s, %d keys %d semitones apart: peak %.3f (%+.1f dBFS)\n", wave, keys,
                            spacing, peak, 20.0 * std::log10(peak));
                EXPECT_LT(peak, keys == 8 ? 1.0f : 2.0f) << wave << " " << keys;
                EXPECT_GT(peak, 0.05f);
            }
        }
    }
}

// Omni hears every channel; a chosen channel only its own, system messages always; a new
// channel releases the notes held on the old one.
TEST(VelvaneLv2, TheMidiChannelPortFiltersChannelMessages) {
    const auto sounds = [](const std::vector<float>& s, int64_t from, int64_t to) {
        return Peak(s, static_cast<size_t>(from), static_cast<size_t>(to)) > 0.001f;
    };
    struct Case {
        float channel;
        uint8_t status;  // of the note on, and of its note off at 8000
        bool heard;
    };
    const Case cases[] = {{0, 0x90, true},  {0, 0x9F, true},   {1, 0x90, true},
                          {1, 0x91, false}, {10, 0x99, true},  {10, 0x90, false},
                          {16, 0x9F, true}, {16, 0x9E, false}, {16, 0x90, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.channel << " " << int{c.status});
        Instance velvane(kVelvaneUri, 44100.0);
        velvane.SetControl("midi_channel", c.channel);
        const auto off = static_cast<uint8_t>(c.status - 0x10);
        const auto [left, right] =
            velvane.Play({{0, {c.status, 60, 100}}, {8000, {off, 60, 0}}, {9000, {0xF8}}}, {},
                         44100, [] { return 512u; });
        EXPECT_EQ(sounds(left, 2000, 8000), c.heard);
        EXPECT_FALSE(sounds(left, 30000, 44100));  // released by its own note off
        EXPECT_EQ(velvane.RunTraffic(), 0u);
    }
    // Held on channel 3, then the port moves to 4: the note off on 3 is not heard, but
    // the note is released all the same.
    Instance velvane(kVelvaneUri, 44100.0);
    velvane.SetControl("midi_channel", 3.0f);
    const auto [left, right] =
        velvane.Play({{0, {0x92, 60, 100}}, {20000, {0x82, 60, 0}}}, {{8000, "midi_channel", 4.0f}},
                     44100, [] { return 512u; });
    EXPECT_TRUE(sounds(left, 2000, 8000));
    EXPECT_FALSE(sounds(left, 8000 + 13230 + 1024, 44100));
}

// Every factory preset: three basses, three leads, three pads, two plucks, three
// arpeggios, three effects, and the machine's own defaults.
const char* const kPresetLabels[] = {
    "Bass",        "Sub Bass", "Acid Bass",        "Lead",        "Sync Lead",
    "Square Lead", "Pad",      "Glass Pad",        "Sweep Pad",   "Pluck",
    "Bell Pluck",  "Arpeggio", "Major Bounce Arp", "Octave Riff", "Wind",
    "Laser Zap",   "Warble",   "Machine defaults"};

TEST(VelvaneLv2, PresetsSetEveryParameterWithinItsRange) {
    const auto presets = World::Get().Presets(kVelvaneUri);
    ASSERT_EQ(presets.size(), std::size(kPresetLabels));
    for (const char* label : kPresetLabels) {
        SCOPED_TRACE(label);
        ASSERT_TRUE(presets.count(label));
        const auto& values = presets.at(label);
        EXPECT_EQ(values.size(), static_cast<size_t>(GetInfo()->parameterCount));
        Instance velvane(kVelvaneUri, 44100.0);
        for (const auto& [symbol, value] : values) velvane.SetControl(symbol.c_str(), value);
        const auto [left, right] = velvane.Play({{0, {0x90, 48, 100}}, {9000, {0x80, 48, 0}}}, {},
                                                20000, [] { return 256u; });
        EXPECT_GT(*std::max_element(left.begin(), left.end()), 0.01f);
    }
    EXPECT_EQ(presets.at("Arpeggio").at("arpeggiator"), 1.0f);  // Minor1, by its text
}

// Each preset plays a held four-key chord and then a short phrase of single keys: both
// sound, stay finite and below full scale, and no two presets sound alike. "Machine
// defaults" is the tracker's own level, a whole voice at full scale, so only its
// phrase of single keys stays below it.
TEST(VelvaneLv2, EveryPresetPlaysAChordAndAPhraseAudiblyWithinFullScaleAndUnlikeTheOthers) {
    constexpr int64_t kSecond = 44100;
    constexpr int64_t kPhraseStart = 2 * kSecond;
    const uint8_t kChord[] = {48, 55, 60, 64};
    std::vector<MidiAt> performance;
    for (const uint8_t key : kChord) performance.push_back({0, {0x90, key, 100}});
    for (const uint8_t key : kChord) performance.push_back({3 * kSecond / 2, {0x80, key, 0}});
    const uint8_t phrase[] = {60, 62, 64, 67, 72, 67};
    for (size_t i = 0; i < std::size(phrase); ++i) {
        const int64_t on = kPhraseStart + static_cast<int64_t>(i) * kSecond / 4;
        performance.push_back({on, {0x90, phrase[i], 90}});
        performance.push_back({on + kSecond / 5, {0x80, phrase[i], 0}});
    }
    const int64_t frames = kPhraseStart + 2 * kSecond;

    const auto presets = World::Get().Presets(kVelvaneUri);
    std::vector<std::vector<float>> rendered;
    for (const char* label : kPresetLabels) {
        SCOPED_TRACE(label);
        ASSERT_TRUE(presets.count(label));
        Instance velvane(kVelvaneUri, 44100.0);
        for (const auto& [symbol, value] : presets.at(label)) {
            velvane.SetControl(symbol.c_str(), value);
        }
        auto [left, right] = velvane.Play(performance, {}, frames, [] { return 512u; });
        float chord = 0.0f, phrasePeak = 0.0f;
        bool finite = true;
        for (size_t i = 0; i < left.size(); ++i) {
            finite = finite && std::isfinite(left[i]) && std::isfinite(right[i]);
            const float level = std::max(std::fabs(left[i]), std::fabs(right[i]));
            float& peak = static_cast<int64_t>(i) < kPhraseStart ? chord : phrasePeak;
            peak = std::max(peak, level);
        }
        std::printf("%-18s chord peak %.3f (%+.1f dBFS), phrase peak %.3f (%+.1f dBFS)\n", label,
                    chord, 20.0 * std::log10(chord), phrasePeak, 20.0 * std::log10(phrasePeak));
        EXPECT_TRUE(finite);
        EXPECT_GT(chord, 0.02f);
        EXPECT_GT(phrasePeak, 0.02f);
        if (std::string(label) != "Machine defaults") {
            EXPECT_LT(chord, 1.0f);
        }
        EXPECT_LT(phrasePeak, 1.0f);
        rendered.push_back(std::move(left));
    }
    // Alike means a difference below a tenth of the louder one's level, in RMS.
    const auto rms = [](const std::vector<float>& a, const std::vector<float>* b) {
        double sum = 0.0;
        for (size_t i = 0; i < a.size(); ++i) {
            const double d = a[i] - (b ? (*b)[i] : 0.0f);
            sum += d * d;
        }
        return std::sqrt(sum / static_cast<double>(a.size()));
    };
    double closest = 1e9;
    for (size_t a = 0; a < rendered.size(); ++a) {
        for (size_t b = a + 1; b < rendered.size(); ++b) {
            const double level = std::max(rms(rendered[a], nullptr), rms(rendered[b], nullptr));
            const double difference = rms(rendered[a], &rendered[b]);
            closest = std::min(closest, difference / level);
            EXPECT_GT(difference, 0.1 * level) << kPresetLabels[a] << " and " << kPresetLabels[b];
        }
    }
    std::printf("closest pair differs by %.2f of its louder preset's RMS\n", closest);
}

TEST(VelvaneLv2, OneBufferForBothOutputsHoldsTheSameSound) {
    Instance separate(kVelvaneUri, 48000.0), shared(kVelvaneUri, 48000.0);
    std::vector<float> left(4000), right(4000), both(4000);
    const std::vector<MidiAt> chord = {{0, {0x90, 57, 100}}, {0, {0x90, 64, 100}}};
    separate.Run(4000, chord, left.data(), right.data());
    shared.Run(4000, chord, both.data(), both.data());
    EXPECT_EQ(both, left);
    EXPECT_GT(*std::max_element(left.begin(), left.end()), 0.01f);
}

TEST(VelvaneLv2, AThousandInstancesComeAndGo) {
    // Under the address sanitizer, a leak of any of them fails the run.
    for (int i = 0; i < 1000; ++i) {
        Instance velvane(kVelvaneUri, 44100.0);
        ASSERT_TRUE(velvane.ok());
        float left[300], right[300];
        velvane.Run(300, {{0, {0x90, 60, 100}}}, left, right);
    }
    for (int i = 0; i < 10; ++i) {
        Instance velvane(kVelvaneUri, 96000.0);
        float left[300], right[300];
        velvane.Run(300, {{0, {0x90, 60, 100}}}, left, right);
    }
}

TEST(VelvaneLv2Threads, TwoInstancesPlayAtOnceOnTwoThreads) {
    const std::vector<float> alone =
        Instance(kVelvaneUri, 44100.0).Play(kMidi, kControls, kFrames, [] { return 64u; }).first;
    // Instantiated here: only run() goes to the threads, as in a host's audio graph.
    Instance a(kVelvaneUri, 44100.0), b(kVelvaneUri, 48000.0);
    std::vector<float> fromA, fromB;
    std::thread first([&] { fromA = a.Play(kMidi, kControls, kFrames, [] { return 64u; }).first; });
    std::thread second(
        [&] { fromB = b.Play(kMidi, kControls, kFrames, [] { return 100u; }).first; });
    first.join();
    second.join();
    EXPECT_EQ(fromA, alone);
    for (float sample : fromB) ASSERT_TRUE(std::isfinite(sample));
}

}  // namespace
}  // namespace lv2_test
