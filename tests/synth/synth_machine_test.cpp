// The engine machine: settings rebuilt from the parameter values, the machine-level
// commands with their integer and double arithmetic, the order of a pattern row's
// steps, the voices Render walks, and StopAll.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>

#include "synth/synth_parameters.h"
#include "voice_fixture.h"

namespace velvane {
namespace {

using SynthMachineTest = MachineTest;

void ExpectSameSettings(const SynthSettings& a, const SynthSettings& b) {
    EXPECT_EQ(a.osc1Table, b.osc1Table);
    EXPECT_EQ(a.osc2Table, b.osc2Table);
    EXPECT_EQ(a.osc2Detune, b.osc2Detune);
    EXPECT_EQ(a.osc2Finetune, b.osc2Finetune);
    EXPECT_EQ(a.osc2Sync, b.osc2Sync);
    EXPECT_EQ(a.vcaAttack, b.vcaAttack);
    EXPECT_EQ(a.vcaDecay, b.vcaDecay);
    EXPECT_EQ(a.vcaSustain, b.vcaSustain);
    EXPECT_EQ(a.vcaRelease, b.vcaRelease);
    EXPECT_EQ(a.vcfAttack, b.vcfAttack);
    EXPECT_EQ(a.vcfDecay, b.vcfDecay);
    EXPECT_EQ(a.vcfSustain, b.vcfSustain);
    EXPECT_EQ(a.vcfRelease, b.vcfRelease);
    EXPECT_EQ(a.vcfLfoSpeed, b.vcfLfoSpeed);
    EXPECT_EQ(a.vcfLfoAmplitude, b.vcfLfoAmplitude);
    EXPECT_EQ(a.vcfCutoff, b.vcfCutoff);
    EXPECT_EQ(a.vcfResonance, b.vcfResonance);
    EXPECT_EQ(a.vcfType, b.vcfType);
    EXPECT_EQ(a.vcfEnvMod, b.vcfEnvMod);
    EXPECT_EQ(a.oscMix, b.oscMix);
    EXPECT_EQ(a.volume, b.volume);
    EXPECT_EQ(a.arpMode, b.arpMode);
    EXPECT_EQ(a.arpBpm, b.arpBpm);
    EXPECT_EQ(a.arpSteps, b.arpSteps);
    EXPECT_EQ(a.synthDetune, b.synthDetune);
    EXPECT_EQ(std::bit_cast<uint32_t>(a.glide), std::bit_cast<uint32_t>(b.glide));
    EXPECT_EQ(a.synthFinetune, b.synthFinetune);
}

// The integer fields of the settings in parameter order (2 to 24, and 26).
const int32_t* IntegerField(const SynthSettings& s, int32_t index) {
    const int32_t* fields[kParameterCount] = {
        nullptr,      nullptr,          &s.osc2Detune, &s.osc2Finetune, &s.osc2Sync,
        &s.vcaAttack, &s.vcaDecay,      &s.vcaSustain, &s.vcaRelease,   &s.vcfAttack,
        &s.vcfDecay,  &s.vcfSustain,    &s.vcfRelease, &s.vcfLfoSpeed,  &s.vcfLfoAmplitude,
        &s.vcfCutoff, &s.vcfResonance,  &s.vcfType,    &s.vcfEnvMod,    &s.oscMix,
        &s.volume,    &s.arpMode,       &s.arpBpm,     &s.arpSteps,     &s.synthDetune,
        nullptr,      &s.synthFinetune,
    };
    return fields[index];
}

TEST_F(SynthMachineTest, NewMachineHoldsTheDefaultsAndTheirSettings) {
    const machines::PluginDescriptor& descriptor = SynthDescriptor();
    for (int32_t i = 0; i < kParameterCount; ++i)
        EXPECT_EQ(machine->parameterValues[i], descriptor.parameters[i]->defaultValue) << i;
    EXPECT_EQ(machine->parameterValues[kParameterCount], 0);
    EXPECT_EQ(machine->host, nullptr);

    const SynthSettings& s = machine->settings;
    EXPECT_EQ(s.osc1Table, SharedWaveTables().Table(kSawtooth));
    EXPECT_EQ(s.osc2Table, SharedWaveTables().Table(kSawtooth));
    for (int32_t i = 2; i < kParameterCount; ++i) {
        if (const int32_t* field = IntegerField(s, i)) {
            EXPECT_EQ(*field, descriptor.parameters[i]->defaultValue) << i;
        }
    }
    EXPECT_EQ(s.glide, 0.0f);
    for (const SynthVoice& voice : machine->voices) EXPECT_EQ(voice.ampEnvelope.stage, kIdle);
}

// Voice i's lane is column i of the machine's rows, and a new machine's lanes hold 0
// everywhere but in the stage numbers, which hold (what an idle envelope's are).
TEST_F(SynthMachineTest, NewMachineGivesEachVoiceItsOwnSilentLane) {
    const LaneStage holding;
    for (int32_t i = 0; i < kVoiceCount; ++i) {
        SynthVoice& voice = machine->voices[i];
        for (int32_t r = 0; r < kLaneRowCount; ++r) {
            const auto row = static_cast<LaneRow>(r);
            EXPECT_EQ(&voice.Lane(row), &machine->lanes.at[r][i]) << i << " " << r;
            float expected = row == kVibratoRow ? kNoVibrato : 0.0f;
            for (const LaneRow fall : {kFilterFallRow, kAmpFallRow}) {
                if (row == fall + 1) expected = holding.sign;
                if (row == fall + 2) expected = holding.bound;
            }
            EXPECT_EQ(std::bit_cast<uint32_t>(voice.Lane(row)), std::bit_cast<uint32_t>(expected))
                << i << " " << r;
        }
    }
}

// Each parameter reaches its own field, and only that one.
TEST_F(SynthMachineTest, ParameterChangedRebuildsEachField) {
    for (int32_t index = 2; index < kParameterCount; ++index) {
        if (index == kGlide) continue;
        EngineMachine fresh = NewEngineMachine();
        SynthSettings expected = fresh->settings;
        *const_cast<int32_t*>(IntegerField(expected, index)) = 1234;
        Set(index, 1234);
        EXPECT_EQ(machine->parameterValues[index], 1234);
        ExpectSameSettings(machine->settings, expected);
        Set(index, fresh->parameterValues[index]);
    }
    Set(kGlide, 77);
    EXPECT_EQ(machine->settings.glide, 77.0f);
    Set(kOsc1Wave, 3);
    Set(kOsc2Wave, 0);
    EXPECT_EQ(machine->settings.osc1Table, SharedWaveTables().Table(kTriangle));
    EXPECT_EQ(machine->settings.osc2Table, SharedWaveTables().Table(kSine));
}

// A wave number outside 0..4 is kept as delivered but points at the nearest table; an
// index outside 0..26 is ignored entirely, spare entry included.
TEST_F(SynthMachineTest, OutOfRangeParameters) {
    Set(kOsc1Wave, 7);
    Set(kOsc2Wave, -2);
    EXPECT_EQ(machine->parameterValues[kOsc1Wave], 7);
    EXPECT_EQ(machine->parameterValues[kOsc2Wave], -2);
    EXPECT_EQ(machine->settings.osc1Table, SharedWaveTables().Table(kPulse));
    EXPECT_EQ(machine->settings.osc2Table, SharedWaveTables().Table(kSine));

    Row(0, kNoNote, 0x06, 99);
    for (const int32_t index : {kParameterCount, -1, 1000, INT_MIN}) {
        Set(index, 55);
        EXPECT_EQ(machine->parameterValues[kParameterCount], 0) << index;
        EXPECT_EQ(machine->settings.vcaSustain, 99) << "nothing rebuilt for " << index;
    }
}

struct CommandCase {
    int32_t command;
    int32_t value;
    int32_t parameter;  // the setting's parameter index
    int32_t expected;
};

// Halvings truncate toward zero, 0x0B is integer arithmetic (limited to 32 bits), 0x0D
// is value * 0.2812939521800281 - 36 in double, truncated; nothing is clamped.
TEST_F(SynthMachineTest, MachineCommands) {
    const CommandCase cases[] = {
        {0x06, 200, kVcaSustain, 200},
        {0x06, 300, kVcaSustain, 300},
        {0x07, 0, kVcfEnvMod, -128},
        {0x07, 255, kVcfEnvMod, 127},
        {0x08, 255, kVcfCutoff, 127},
        {0x08, -3, kVcfCutoff, -1},
        {0x09, 0, kVcfResonance, 0},
        {0x09, 1, kVcfResonance, 0},
        {0x09, 255, kVcfResonance, 127},
        {0x0A, 255, kVolume, 127},
        {0x0A, 3, kVolume, 1},
        {0x0B, 255, kVcaAttack, 248657},
        {0x0B, 0, kVcaAttack, 32},
        {0x0B, INT_MAX, kVcaAttack, INT_MAX},
        {0x0B, INT_MIN, kVcaAttack, INT_MIN},
        {0x0C, 200, kOsc2Finetune, 200},
        {0x0D, 0, kSynthDetune, -36},
        {0x0D, 124, kSynthDetune, -1},
        {0x0D, 132, kSynthDetune, 1},
        {0x0D, 255, kSynthDetune, 35},
        {0x0D, 1, kSynthDetune, -35},
    };
    for (const CommandCase& c : cases) {
        EngineMachine fresh = NewEngineMachine();
        SynthSettings expected = fresh->settings;
        *const_cast<int32_t*>(IntegerField(expected, c.parameter)) = c.expected;
        Set(kGlide, 0);  // any parameter change: back to the parameter values
        Row(7, kNoNote, c.command, c.value);
        ExpectSameSettings(machine->settings, expected);
        EXPECT_EQ(*IntegerField(machine->settings, c.parameter), c.expected)
            << "command " << c.command << " value " << c.value;
    }
    for (int32_t value = 125; value <= 131; ++value) {
        Row(0, kNoNote, 0x0D, value);
        EXPECT_EQ(machine->settings.synthDetune, 0) << value;
    }
}

// 0x0E sets vcaSustain back to parameter 7's value and glide to value / 2.
TEST_F(SynthMachineTest, GlideCommandResetsSustain) {
    Set(kVcaSustain, 50);
    Row(0, kNoNote, 0x06, 100);
    ASSERT_EQ(machine->settings.vcaSustain, 100);
    Row(0, kNoNote, 0x0E, 9);
    EXPECT_EQ(machine->settings.vcaSustain, 50);
    EXPECT_EQ(machine->settings.glide, 4.0f);
    Row(0, kNoNote, 0x0E, -3);
    EXPECT_EQ(machine->settings.glide, -1.0f);
    Row(0, kNoNote, 0x0E, 0);
    EXPECT_EQ(machine->settings.glide, 0.0f);
}

TEST_F(SynthMachineTest, OtherCommandsLeaveTheSettingsAlone) {
    Row(0, kNoNote, 0x06, 100);
    const SynthSettings before = machine->settings;
    for (const int32_t command : {0x00, 0x01, 0x02, 0x04, 0x05, 0x0F, 0x10, 0x11, 0x12, 0xFF, -6}) {
        Row(3, kNoNote, command, 200);
        ExpectSameSettings(machine->settings, before);
    }
}

// Any ParameterChanged, even of an unrelated parameter, undoes every command's change.
TEST_F(SynthMachineTest, ParameterChangedUndoesCommands) {
    const SynthSettings defaults = machine->settings;
    for (int32_t command = 0x06; command <= 0x0E; ++command) Row(0, kNoNote, command, 201);
    Set(kArpSteps, machine->parameterValues[kArpSteps]);
    ExpectSameSettings(machine->settings, defaults);
}

// Step order of a row: the voice's command, then the settings change, then the note.
TEST_F(SynthMachineTest, RowAppliesItsCommandBeforeItsNote) {
    Row(0, kMiddleNote, 0x0B, 1);  // attack 1007 for this very note
    EXPECT_EQ(Voice(0).ampEnvelope.rate, static_cast<float>(1.0 / 1007));

    // A release row that also sets sustain: the release sees the new sustain and goes
    // into stage 4 instead of silence.
    Row(0, 120, 0x06, 50);
    EXPECT_EQ(Voice(0).command, 0x06);
    EXPECT_EQ(machine->settings.vcaSustain, 50);
    EXPECT_EQ(Voice(0).ampEnvelope.stage, kRelease);

    Row(1, kMiddleNote, 0x0E, 8);
    EXPECT_TRUE(Voice(1).cutPending);
    EXPECT_EQ(machine->settings.glide, 4.0f);
}

TEST_F(SynthMachineTest, NotesOutsideThePitchRange) {
    Row(0, -1, 0x06, 77);  // no note, but the command counts
    EXPECT_EQ(Voice(0).ampEnvelope.stage, kIdle);
    EXPECT_EQ(Voice(0).command, 0x06);
    EXPECT_EQ(machine->settings.vcaSustain, 77);

    Row(0, 0, 0x00, 0);  // the lowest note
    EXPECT_EQ(Voice(0).ampEnvelope.stage, kAttack);
    EXPECT_EQ(Voice(0).arpeggio.baseNote, -18);
    Row(0, kNoNote);  // above 120: neither start nor release
    EXPECT_EQ(Voice(0).ampEnvelope.stage, kAttack);
    EXPECT_EQ(Voice(0).arpeggio.baseNote, -18);
    Row(0, 119);
    EXPECT_EQ(Voice(0).arpeggio.baseNote, 101);
    Row(0, 120);
    EXPECT_NE(Voice(0).ampEnvelope.stage, kAttack);
}

TEST_F(SynthMachineTest, RowsForTracksBeyondTheVoicesAreIgnored) {
    const SynthSettings before = machine->settings;
    for (const int32_t track : {32, -1, 1000, INT_MIN, INT_MAX}) {
        Row(track, kMiddleNote, 0x06, 200);
        ExpectSameSettings(machine->settings, before);
    }
    for (const SynthVoice& voice : machine->voices) EXPECT_EQ(voice.ampEnvelope.stage, kIdle);
}

TEST_F(SynthMachineTest, RenderWithoutTracksChangesNothing) {
    Row(0, kMiddleNote);
    for (const int32_t tracks : {0, -1, INT_MIN}) {
        Render(64, tracks, 0.5f);
        EXPECT_TRUE(std::all_of(left.begin(), left.end(), [](float s) { return s == 0.5f; }));
        EXPECT_TRUE(std::all_of(right.begin(), right.end(), [](float s) { return s == 0.5f; }));
        EXPECT_EQ(Voice(0).Lane(kOsc1SpeedRow), 0.0f);  // no per-block update either
        EXPECT_EQ(Voice(0).filterCountdown, 64);
    }
}

// Render walks the first min(trackCount, 32) voices; the others keep their state.
TEST_F(SynthMachineTest, RenderWalksAtMost32Voices) {
    for (int32_t track = 0; track < kVoiceCount; ++track) Row(track, kMiddleNote);
    Render(16, 4);
    for (int32_t track = 0; track < kVoiceCount; ++track)
        EXPECT_EQ(Voice(track).Lane(kOsc1SpeedRow), track < 4 ? 1.0f : 0.0f) << track;
    Render(16, 40);
    for (int32_t track = 0; track < kVoiceCount; ++track)
        EXPECT_EQ(Voice(track).Lane(kOsc1SpeedRow), track < 4 ? 2.0f : 1.0f) << track;
}

// With sampleCount 0 no sample is written, but each sounding voice gets its update and
// its cut countdown runs (by 0).
TEST_F(SynthMachineTest, RenderOfNoSamples) {
    Row(0, kMiddleNote, 0x0E, 8);
    Render(0, 1, 0.5f);
    EXPECT_TRUE(std::all_of(left.begin(), left.end(), [](float s) { return s == 0.5f; }));
    EXPECT_EQ(Voice(0).Lane(kOsc1SpeedRow),
              static_cast<float>(1.0 - 4 * static_cast<double>(std::bit_cast<float>(0x3C010204u))));
    EXPECT_EQ(Voice(0).cutCountdown, 256);
    EXPECT_EQ(Voice(0).filterCountdown, 64);
    Render(100, 1);
    EXPECT_EQ(Voice(0).cutCountdown, 156);
}

// A silent voice is neither updated nor counted down.
TEST_F(SynthMachineTest, SilentVoiceIsSkipped) {
    Row(2, kNoNote, 0x0E, 8);
    Row(2, kNoNote, 0x0E, 8);
    Render(256, 3);
    Render(256, 3);
    EXPECT_EQ(Voice(2).cutCountdown, 256);
    EXPECT_TRUE(Voice(2).cutPending);
}

// A voice that ends inside a block adds exactly nothing from then on, and nothing in
// later blocks; both channels get the same samples.
TEST_F(SynthMachineTest, VoiceEndingInsideABlockFallsSilent) {
    Set(kVcaDecay, 32);
    Row(0, kMiddleNote);
    Render(256, 1, 0.5f);
    ASSERT_EQ(Voice(0).ampEnvelope.stage, kIdle);
    for (size_t i = 0; i < left.size(); ++i)
        ASSERT_EQ(std::bit_cast<uint32_t>(left[i]), std::bit_cast<uint32_t>(right[i])) << i;
    size_t last = 0;
    for (size_t i = 0; i < left.size(); ++i)
        if (left[i] != 0.5f) last = i;
    EXPECT_GT(last, 32u);   // the note did sound
    EXPECT_LT(last, 100u);  // 33 attack and about 33 decay samples
    for (size_t i = last + 1; i < left.size(); ++i) ASSERT_EQ(left[i], 0.5f) << i;

    const SynthVoice before = Voice(0);
    Render(256, 1, 0.5f);
    EXPECT_TRUE(std::all_of(left.begin(), left.end(), [](float s) { return s == 0.5f; }));
    EXPECT_EQ(Voice(0).Lane(kOsc1PhaseRow), before.Lane(kOsc1PhaseRow));
    EXPECT_EQ(Voice(0).filterCountdown, before.filterCountdown);
    EXPECT_EQ(Voice(0).Lane(kY1Row), before.Lane(kY1Row));
}

// Voices add to what the host put in the buffers, voice after voice.
TEST_F(SynthMachineTest, VoicesAddToTheBuffers) {
    EngineMachine twin = NewEngineMachine();
    for (SynthMachine* m : {machine.get(), twin.get()}) {
        m->PatternRow(0, kMiddleNote, 0, 0, 0);
        m->PatternRow(1, kMiddleNote + 7, 0, 0, 0);
    }
    std::vector<float> zeroLeft(512, 0.0f);
    std::vector<float> zeroRight(512, 0.0f);
    twin->Render(zeroLeft.data(), zeroRight.data(), 512, 2);
    Render(512, 2, 0.5f);
    for (size_t i = 0; i < left.size(); ++i) {
        EXPECT_NEAR(left[i], 0.5 + zeroLeft[i], 1e-6 + 1e-6 * std::fabs(zeroLeft[i])) << i;
        EXPECT_EQ(std::bit_cast<uint32_t>(left[i]), std::bit_cast<uint32_t>(right[i])) << i;
    }
}

// StopAll releases every voice, also those beyond the last track count.
TEST_F(SynthMachineTest, StopAllReleasesEveryVoice) {
    Set(kVcaSustain, 128);
    for (int32_t track = 0; track < kVoiceCount; track += 2) Row(track, kMiddleNote);
    Render(64, 2);
    machine->StopAll();
    for (int32_t track = 0; track < kVoiceCount; ++track)
        EXPECT_EQ(Voice(track).ampEnvelope.stage, track % 2 == 0 ? kRelease : kIdle) << track;

    Set(kVcaSustain, 0);
    for (int32_t track = 0; track < kVoiceCount; ++track) Row(track, kMiddleNote);
    machine->StopAll();
    for (const SynthVoice& voice : machine->voices) EXPECT_EQ(voice.ampEnvelope.stage, kIdle);
}

// A song holds many machines: each, its object and its parameter values (its only two
// allocations), stays within 12 KiB.
TEST(SynthMachineSizeTest, AMachineFitsTwelveKibibytes) {
    EXPECT_LE(sizeof(SynthMachine) + kParameterCount * sizeof(int32_t), size_t{12 * 1024});
}

}  // namespace
}  // namespace velvane
