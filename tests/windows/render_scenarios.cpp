#include "render_scenarios.h"

#include <array>
#include <bit>
#include <cstddef>

#include "machine_table.h"

namespace render_scenarios {
namespace {

// Velvane's parameter indices.
enum Parameter : int32_t {
    kOsc1Wave = 0,
    kOsc2Wave = 1,
    kOsc2Detune = 2,
    kOsc2Finetune = 3,
    kOsc2Sync = 4,
    kVcaAttack = 5,
    kVcaDecay = 6,
    kVcaSustain = 7,
    kVcaRelease = 8,
    kVcfAttack = 9,
    kVcfDecay = 10,
    kVcfSustain = 11,
    kVcfRelease = 12,
    kVcfLfoSpeed = 13,
    kVcfLfoAmplitude = 14,
    kVcfCutoff = 15,
    kVcfResonance = 16,
    kVcfType = 17,
    kVcfEnvMod = 18,
    kOscMix = 19,
    kVolume = 20,
    kArpeggiator = 21,
    kArpBpm = 22,
    kArpSteps = 23,
    kSynthDetune = 24,
    kGlide = 25,
    kSynthFinetune = 26,
};

// Pattern commands, per track and machine-wide.
enum Command : int32_t {
    kSlideUp = 0x01,
    kSlideDown = 0x02,
    kVibrato = 0x04,
    kSustain = 0x06,
    kEnvMod = 0x07,
    kCutoff = 0x08,
    kResonance = 0x09,
    kVolumeCommand = 0x0A,
    kAttack = 0x0B,
    kOsc2Fine = 0x0C,
    kDetune = 0x0D,
    kGlideAndCut = 0x0E,
    kCutoffUp = 0x11,
    kCutoffDown = 0x12,
};

constexpr int32_t kRelease = 120;
constexpr int32_t kNoNote = 121;  // a row that only carries its command

// One filter type with the cutoff moved by envelope, LFO and parameter changes to both
// ends of its range, with high resonance: every design and its limits, and the sine of
// the LFO, the power of the cutoff map and the tangent of each design many times over.
constexpr std::array<Event, 19> FilterSweep(int32_t type) {
    return {
        Set(kVcfType, type),
        Set(kVcfResonance, 220),
        Set(kVcfLfoAmplitude, 90),
        Set(kVcfLfoSpeed, 3000),
        Set(kVcfEnvMod, 160),
        Set(kVcfSustain, 100),
        Set(kVcaSustain, 200),
        Set(kOsc2Wave, 2),
        Row(0, 48),
        Row(1, 67),
        Render(40, 300, 2),
        Set(kVcfCutoff, 240),
        Render(20, 300, 2),
        Set(kVcfCutoff, 0),
        Set(kVcfEnvMod, -240),
        Render(20, 300, 2),
        Row(0, kRelease),
        Row(1, kRelease),
        Render(10, 300, 2),
    };
}

constexpr auto kFilter0Events = FilterSweep(0);
constexpr auto kFilter1Events = FilterSweep(1);
constexpr auto kFilter2Events = FilterSweep(2);
constexpr auto kFilter3Events = FilterSweep(3);
constexpr auto kFilter4Events = FilterSweep(4);
constexpr auto kFilter5Events = FilterSweep(5);
constexpr auto kFilter6Events = FilterSweep(6);
constexpr auto kFilter7Events = FilterSweep(7);
constexpr auto kFilter8Events = FilterSweep(8);
constexpr auto kFilter9Events = FilterSweep(9);

// Notes on four tracks with the default patch, released while still sounding.
constexpr Event kDefaultPatchEvents[] = {
    Row(0, 48),         Row(1, 55),       Row(2, 60),       Row(3, 64),
    Render(20, 256, 4), Row(1, kRelease), Row(3, kRelease), Render(20, 256, 4),
};

// Every pattern at a fast tempo, with 16, 4 and 0 steps, a pattern changed and
// switched to a value without a pattern while the note plays.
constexpr Event kArpeggioEvents[] = {
    Set(kVcaSustain, 180),
    Set(kArpBpm, 700),
    Set(kArpSteps, 16),
    Set(kArpeggiator, 1),
    Row(0, 48),
    Render(8, 512, 1),
    Set(kArpeggiator, 2),
    Row(0, 50),
    Render(8, 512, 1),
    Set(kArpeggiator, 3),
    Row(0, 52),
    Render(8, 512, 1),
    Set(kArpeggiator, 4),
    Row(0, 53),
    Render(8, 512, 1),
    Set(kArpeggiator, 5),
    Row(0, 55),
    Render(8, 512, 1),
    Set(kArpSteps, 4),
    Set(kArpeggiator, 6),
    Row(0, 57),
    Render(8, 512, 1),
    Set(kArpeggiator, 7),
    Row(0, 59),
    Render(8, 512, 1),
    Set(kArpSteps, 0),
    Set(kArpeggiator, 8),
    Row(0, 60),
    Render(8, 512, 1),
    Set(kArpeggiator, 9),
    Row(0, 62),
    Render(6, 512, 1),
    Set(kArpeggiator, 12),
    Render(6, 512, 1),
    Set(kArpeggiator, 0),
    Row(1, 64),
    Set(kArpeggiator, 5),
    Render(6, 512, 2),
};

// Glide at half and full strength, a glide set by command 0x0E together with its note
// cut, and a new note on a voice that has fallen silent.
constexpr Event kGlideEvents[] = {
    Set(kVcaSustain, 256),
    Set(kGlide, 64),
    Row(0, 36),
    Render(20, 128, 1),
    Row(0, 84),
    Render(20, 128, 1),
    Row(0, 48, kGlideAndCut, 200),
    Render(60, 128, 1),
    Set(kGlide, 127),
    Row(0, 90),
    Render(20, 128, 1),
    Row(0, kRelease),
    Set(kVcaRelease, 32),
    Render(10, 128, 1),
    Set(kGlide, 0),
    Row(0, 72),
    Render(20, 128, 1),
};

// Vibrato depths and speeds, one that stands still (speed 0), and vibrato switched off.
constexpr Event kVibratoEvents[] = {
    Set(kVcaSustain, 256), Row(0, 60, kVibrato, 0x37),
    Render(60, 64, 1),     Row(0, kNoNote, kVibrato, 0x40),
    Render(20, 64, 1),     Row(0, kNoNote, kVibrato, 0xF3),
    Render(60, 64, 1),     Row(0, kNoNote),
    Render(10, 64, 1),     Row(0, 67, kVibrato, 0x1F),
    Render(60, 33, 1),
};

// Pitch slides up and down past 0, cutoff slides up past 127 and down past 0.
constexpr Event kSlidesEvents[] = {
    Set(kVcaSustain, 256),    Row(0, 60, kSlideUp, 40),
    Render(30, 200, 1),       Row(0, kNoNote, kSlideDown, 255),
    Render(30, 200, 1),       Row(0, 60, kCutoffUp, 5),
    Render(30, 200, 1),       Row(0, kNoNote, kCutoffDown, 10),
    Render(30, 200, 1),       Set(kVcfCutoff, 200),
    Row(0, 60, kCutoffUp, 3), Render(5, 200, 1),
};

// Note cuts of whole and partial blocks, a disarmed cut, and a cut on every call.
constexpr Event kNoteCutEvents[] = {
    Set(kVcaSustain, 256),       Row(0, 60, kGlideAndCut, 8), Render(6, 256, 1),
    Row(1, 64, kGlideAndCut, 3), Render(10, 100, 2),          Row(2, 67, kGlideAndCut, 0),
    Render(5, 100, 3),           Row(0, 60, kGlideAndCut, 1), Render(5, 17, 1),
};

// The machine-wide commands 0x06 to 0x0E at their extremes, each on a row with a note,
// then a parameter change that undoes them all.
constexpr Event kMachineCommandsEvents[] = {
    Set(kVcaSustain, 100),
    Row(0, 48, kSustain, 200),
    Render(6, 256, 4),
    Row(1, 52, kEnvMod, 0),
    Render(6, 256, 4),
    Row(2, 55, kEnvMod, 255),
    Render(6, 256, 4),
    Row(3, 60, kCutoff, 255),
    Render(6, 256, 4),
    Row(0, 48, kCutoff, 0),
    Render(6, 256, 4),
    Row(1, 52, kResonance, 1),
    Render(6, 256, 4),
    Row(2, 55, kResonance, 255),
    Render(6, 256, 4),
    Row(3, 60, kVolumeCommand, 255),
    Render(6, 256, 4),
    Row(0, 50, kAttack, 255),
    Render(6, 256, 4),
    Row(1, 53, kAttack, 0),
    Render(6, 256, 4),
    Row(2, 57, kOsc2Fine, 255),
    Render(6, 256, 4),
    Row(3, 62, kDetune, 0),
    Render(6, 256, 4),
    Row(0, 48, kDetune, 128),
    Render(6, 256, 4),
    Row(1, 52, kDetune, 255),
    Render(6, 256, 4),
    Row(2, 55, kGlideAndCut, 0),
    Render(6, 256, 4),
    Row(3, 60, kGlideAndCut, 255),
    Render(6, 256, 4),
    Set(kVolume, 128),
    Row(0, kRelease, kSustain, 0),
    Render(6, 256, 4),
};

// All five tables on both oscillators, hard sync, and every detune and fine-tune.
constexpr Event kWavesAndTuningEvents[] = {
    Set(kVcaSustain, 220),
    Set(kOsc1Wave, 0),
    Set(kOsc2Wave, 3),
    Row(0, 45),
    Render(8, 256, 1),
    Set(kOsc1Wave, 2),
    Set(kOsc2Wave, 4),
    Set(kOsc2Sync, 1),
    Set(kOsc2Detune, 7),
    Row(0, 57),
    Render(8, 256, 1),
    Set(kOsc1Wave, 4),
    Set(kOsc2Wave, 0),
    Set(kOsc2Detune, -36),
    Set(kOsc2Finetune, 256),
    Row(0, 69),
    Render(8, 256, 1),
    Set(kOsc1Wave, 3),
    Set(kOsc2Wave, 1),
    Set(kOsc2Sync, 0),
    Set(kSynthDetune, 36),
    Set(kSynthFinetune, -256),
    Set(kOscMix, 0),
    Row(0, 40),
    Render(8, 256, 1),
    Set(kSynthDetune, -36),
    Set(kSynthFinetune, 256),
    Set(kOscMix, 256),
    Row(0, 100),
    Render(8, 256, 1),
    Set(kOsc2Finetune, 0),
    Set(kOscMix, 77),
    Row(0, 0),
    Render(8, 256, 1),
    Row(0, 119),
    Render(8, 256, 1),
};

// Long and short envelope stages, a retrigger while sounding (the short fade before
// the new attack), and a release that runs to silence.
constexpr Event kEnvelopesEvents[] = {
    Set(kVcaAttack, 20000),
    Set(kVcaDecay, 32),
    Set(kVcaSustain, 256),
    Set(kVcaRelease, 9000),
    Set(kVcfAttack, 32),
    Set(kVcfDecay, 250000),
    Set(kVcfSustain, 256),
    Set(kVcfRelease, 32),
    Row(0, 60),
    Render(30, 1000, 1),
    Row(0, kRelease),
    Render(12, 1000, 1),
    Set(kVcaAttack, 32),
    Set(kVcaDecay, 500),
    Set(kVcaSustain, 0),
    Row(0, 62),
    Render(1, 100, 1),
    Row(0, 65),
    Render(3, 100, 1),
    Set(kVcaRelease, 32),
    Row(0, kRelease),
    Render(3, 100, 1),
};

// Block sizes from 0 to 1000 and track counts from 0 to 40: voices beyond the track
// count wait, a StopAll reaches them too.
constexpr Event kBlocksAndTracksEvents[] = {
    Set(kVcaSustain, 256), Row(0, 48),         Row(2, 55),         Row(5, 60),
    Render(50, 1, 6),      Render(20, 2, 6),   Render(10, 7, 6),   Render(5, 65, 6),
    Render(3, 0, 6),       Render(3, 1000, 6), Render(3, 300, 40), Render(3, 300, 0),
    Render(5, 300, 3),     Render(5, 300, 6),  StopAll(),          Render(10, 300, 6),
};

// Every voice at once.
constexpr std::array<Event, 36> AllVoices() {
    std::array<Event, 36> events{};
    events[0] = Set(kVcaSustain, 160);
    for (int32_t track = 0; track < 32; ++track) events[1 + track] = Row(track, 24 + 3 * track);
    events[33] = Render(10, 512, 32);
    events[34] = StopAll();
    events[35] = Render(10, 512, 32);
    return events;
}
constexpr auto kAllVoicesEvents = AllVoices();

// Ostrel: the test signal in blocks of every kind, with its parameter changed.
constexpr Event kInversionEvents[] = {
    Render(3, 64, 1, Input::kTestSignal),   Render(2, 1, 1, Input::kTestSignal),
    Render(1, 0, 1, Input::kTestSignal),    Set(0, 128),
    Render(2, 100, 0, Input::kTestSignal),  Set(0, 1),
    Render(2, 50, 1, Input::kSharedBuffer),
};

constexpr Scenario kScenarios[] = {
    {"velvane_default_patch", Plugin::kVelvane, kDefaultPatchEvents},
    {"velvane_filter_0_lowpass", Plugin::kVelvane, kFilter0Events},
    {"velvane_filter_1_hipass", Plugin::kVelvane, kFilter1Events},
    {"velvane_filter_2_bandpass", Plugin::kVelvane, kFilter2Events},
    {"velvane_filter_3_bandreject", Plugin::kVelvane, kFilter3Events},
    {"velvane_filter_4_paraeq1", Plugin::kVelvane, kFilter4Events},
    {"velvane_filter_5_invparaeq1", Plugin::kVelvane, kFilter5Events},
    {"velvane_filter_6_paraeq2", Plugin::kVelvane, kFilter6Events},
    {"velvane_filter_7_invparaeq2", Plugin::kVelvane, kFilter7Events},
    {"velvane_filter_8_paraeq3", Plugin::kVelvane, kFilter8Events},
    {"velvane_filter_9_invparaeq3", Plugin::kVelvane, kFilter9Events},
    {"velvane_arpeggio", Plugin::kVelvane, kArpeggioEvents},
    {"velvane_glide", Plugin::kVelvane, kGlideEvents},
    {"velvane_vibrato", Plugin::kVelvane, kVibratoEvents},
    {"velvane_slides", Plugin::kVelvane, kSlidesEvents},
    {"velvane_note_cut", Plugin::kVelvane, kNoteCutEvents},
    {"velvane_machine_commands", Plugin::kVelvane, kMachineCommandsEvents},
    {"velvane_waves_and_tuning", Plugin::kVelvane, kWavesAndTuningEvents},
    {"velvane_envelopes", Plugin::kVelvane, kEnvelopesEvents},
    {"velvane_blocks_and_tracks", Plugin::kVelvane, kBlocksAndTracksEvents},
    {"velvane_all_voices", Plugin::kVelvane, kAllVoicesEvents},
    {"ostrel_inversion", Plugin::kOstrel, kInversionEvents},
};

// Sample n of the effect's test signal: zeros of both signs, infinities, the smallest
// and largest numbers, subnormals, and ordinary values from a fixed sequence. No NaN:
// the sign of a negated NaN is the processor's business, not the machine's.
float TestSample(uint32_t n) {
    static constexpr uint32_t kSpecial[] = {0x00000000u, 0x80000000u, 0x7F800000u, 0xFF800000u,
                                            0x00000001u, 0x807FFFFFu, 0x7F7FFFFFu, 0xFF7FFFFFu,
                                            0x3F800000u, 0xBF800000u};
    constexpr uint32_t kSpecialCount = sizeof kSpecial / sizeof kSpecial[0];
    if (n % 4 == 0) return std::bit_cast<float>(kSpecial[(n / 4) % kSpecialCount]);
    uint32_t bits = n * 2654435761u + 0x9E3779B9u;
    if ((bits & 0x7F800000u) == 0x7F800000u) bits &= 0xBFFFFFFFu;  // keep it finite
    return std::bit_cast<float>(bits);
}

}  // namespace

std::span<const Scenario> AllScenarios() { return kScenarios; }

std::vector<float> Play(const Scenario& scenario, machines::Machine* machine) {
    using table_calls::Call;
    std::vector<float> output;
    std::vector<float> left;
    std::vector<float> right;
    uint32_t signalPosition = 0;
    for (const Event& event : scenario.events) {
        switch (event.kind) {
            case EventKind::kParameter:
                Call<void>(machine, table_calls::kParameterChanged, event.index, event.value);
                break;
            case EventKind::kRow:
                Call<void>(machine, table_calls::kPatternRow, event.track, event.note, int32_t{0},
                           event.command, event.value);
                break;
            case EventKind::kStopAll: Call<void>(machine, table_calls::kStopAll); break;
            case EventKind::kRender:
                for (int32_t block = 0; block < event.blocks; ++block) {
                    const auto count = static_cast<std::size_t>(event.sampleCount);
                    left.assign(count, 0.0f);
                    right.assign(count, 0.0f);
                    if (event.input != Input::kSilence) {
                        for (std::size_t i = 0; i < count; ++i) {
                            left[i] = TestSample(signalPosition++);
                            right[i] = TestSample(signalPosition++);
                        }
                    }
                    float* rightBuffer =
                        event.input == Input::kSharedBuffer ? left.data() : right.data();
                    Call<void>(machine, table_calls::kRender, left.data(), rightBuffer,
                               event.sampleCount, event.trackCount);
                    output.insert(output.end(), left.begin(), left.end());
                    output.insert(output.end(), rightBuffer, rightBuffer + count);
                }
                break;
        }
    }
    return output;
}

}  // namespace render_scenarios
