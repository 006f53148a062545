// Note start: the pitch targets, the gains, what it captures from the settings (LFO
// speed, arpeggio timing) and the running state it leaves alone.

#include <gtest/gtest.h>

#include <bit>

#include "synth/exact_math/exact_math.h"
#include "voice_fixture.h"

namespace velvane {
namespace {

const float kLevelStep = std::bit_cast<float>(0x3B7FFF29u);     // 0.0039062, sustain and gain step
const float kFinetuneStep = std::bit_cast<float>(0x3B7F5764u);  // 0.0038962 semitones
const float kLfoSpeedStep = std::bit_cast<float>(0x36A7C5ACu);  // 0.000005 radians per update
const double kTwelfth = std::bit_cast<double>(0x3FB5555555555555ull);

using NoteStartTest = VoiceTest;

struct PitchCase {
    int32_t note;  // NoteStart's argument: the row note minus 24
    int32_t synthFinetune;
    int32_t synthDetune;
    int32_t osc2Detune;
    int32_t osc2Finetune;
};

// p = synthFinetune * 0.0038962 + synthDetune + baseNote, rounded to float; the targets
// are powers of two of p / 12 (and of oscillator 2's sum), in double, stored as float.
TEST_F(NoteStartTest, PitchTargets) {
    StartNote(36);
    EXPECT_EQ(voice.arpeggio.baseNote, 42);
    EXPECT_FLOAT_EQ(voice.osc1Target, 11.3137083f);
    EXPECT_FLOAT_EQ(voice.osc2Target, 11.3826647f);

    const PitchCase cases[] = {
        {36, 0, 0, 0, 27},      {36, 100, 0, 0, 27},  {-24, -256, -36, -36, 0},
        {95, 256, 36, 36, 256}, {10, 77, -5, 7, 131},
    };
    for (const PitchCase& c : cases) {
        settings.synthFinetune = c.synthFinetune;
        settings.synthDetune = c.synthDetune;
        settings.osc2Detune = c.osc2Detune;
        settings.osc2Finetune = c.osc2Finetune;
        StartNote(c.note);
        const auto p = static_cast<float>(c.synthFinetune * static_cast<double>(kFinetuneStep) +
                                          c.synthDetune + (c.note + 6));
        const auto target1 = static_cast<float>(ExactPow(2.0, p * kTwelfth));
        const auto target2 = static_cast<float>(ExactPow(
            2.0,
            (c.osc2Finetune * static_cast<double>(kFinetuneStep) + c.osc2Detune + p) * kTwelfth));
        EXPECT_EQ(voice.osc1Target, target1)
            << "note " << c.note << " finetune " << c.synthFinetune;
        EXPECT_EQ(voice.osc2Target, target2)
            << "note " << c.note << " finetune " << c.synthFinetune;
    }
}

struct GainCase {
    int32_t volume;
    int32_t oscMix;
    int32_t velocity;
};

// gain = volume * (1 - mix) * V * 0.0039062 with mix and V held in double; V is
// velocity / 64 below 65 and 1 from there on.
TEST_F(NoteStartTest, Gains) {
    StartNote();
    EXPECT_NEAR(voice.Lane(kOsc1GainRow), 0.234375, 1e-5);
    EXPECT_NEAR(voice.Lane(kOsc2GainRow), 0.234375, 1e-5);

    const GainCase cases[] = {
        {128, 128, 60}, {256, 0, 60},   {256, 256, 60}, {77, 200, 64},
        {77, 200, 65},  {77, 200, 127}, {200, 31, 1},   {128, 128, 0},
    };
    for (const GainCase& c : cases) {
        settings.volume = c.volume;
        settings.oscMix = c.oscMix;
        voice.NoteStart(36, &settings, c.velocity);
        const double mix = c.oscMix * static_cast<double>(kLevelStep);
        const double velocityFactor = c.velocity < 65 ? c.velocity * 0.015625 : 1.0;
        const double step = kLevelStep;
        EXPECT_EQ(voice.Lane(kOsc1GainRow),
                  static_cast<float>(c.volume * (1.0 - mix) * velocityFactor * step))
            << c.volume << " " << c.oscMix << " " << c.velocity;
        EXPECT_EQ(voice.Lane(kOsc2GainRow),
                  static_cast<float>(c.volume * mix * velocityFactor * step))
            << c.volume << " " << c.oscMix << " " << c.velocity;
    }
}

struct ArpTimingCase {
    int32_t bpm;
    int32_t period;
};

TEST_F(NoteStartTest, CapturesLfoSpeedAndArpeggioTiming) {
    const ArpTimingCase cases[] = {{125, 5292}, {32, 20671}, {1024, 645}};
    for (const ArpTimingCase& c : cases) {
        settings.arpBpm = c.bpm;
        settings.arpMode = 3;
        settings.vcfLfoSpeed = 32;
        voice.arpeggio.counter = 99;
        voice.arpeggio.step = 7;
        StartNote();
        EXPECT_EQ(voice.settings, &settings);
        EXPECT_EQ(voice.arpeggio.period, c.period) << c.bpm;
        EXPECT_EQ(voice.arpeggio.mode, 3);
        EXPECT_EQ(voice.arpeggio.counter, 0);
        EXPECT_EQ(voice.arpeggio.step, 1);
        EXPECT_EQ(voice.lfoSpeed, static_cast<float>(32 * static_cast<double>(kLfoSpeedStep)));
    }
    voice.SetLfoSpeed(65536);
    EXPECT_EQ(voice.lfoSpeed, static_cast<float>(65536 * static_cast<double>(kLfoSpeedStep)));
}

// What runs on from note to note: increments, phases, vibrato, the command and cut,
// the LFO phase, the filter's history and its countdown.
TEST_F(NoteStartTest, LeavesRunningStateAlone) {
    StartNote();
    voice.Lane(kOsc1SpeedRow) = 3.5f;
    voice.Lane(kOsc2SpeedRow) = 4.5f;
    voice.Lane(kOsc1PhaseRow) = 100.25f;
    voice.Lane(kOsc2PhaseRow) = 200.5f;
    voice.vibrato.on = true;
    voice.vibrato.phase = 1.5f;
    voice.Lane(kVibratoRow) = 0.125f;
    voice.command = 0x11;
    voice.commandValue = 9;
    voice.cutPending = true;
    voice.cutCountdown = 77;
    voice.lfoPhase = 2.0f;
    voice.filterCountdown = 13;
    voice.Lane(kX1Row) = 0.5f;
    voice.Lane(kY1Row) = -0.5f;
    StartNote(50);
    EXPECT_EQ(voice.Lane(kOsc1SpeedRow), 3.5f);
    EXPECT_EQ(voice.Lane(kOsc2SpeedRow), 4.5f);
    EXPECT_EQ(voice.Lane(kOsc1PhaseRow), 100.25f);
    EXPECT_EQ(voice.Lane(kOsc2PhaseRow), 200.5f);
    EXPECT_TRUE(voice.vibrato.on);
    EXPECT_EQ(voice.vibrato.phase, 1.5f);
    EXPECT_EQ(voice.Lane(kVibratoRow), 0.125f);
    EXPECT_EQ(voice.command, 0x11);
    EXPECT_EQ(voice.commandValue, 9);
    EXPECT_TRUE(voice.cutPending);
    EXPECT_EQ(voice.cutCountdown, 77);
    EXPECT_EQ(voice.lfoPhase, 2.0f);
    EXPECT_EQ(voice.filterCountdown, 13);
    EXPECT_EQ(voice.Lane(kX1Row), 0.5f);
    EXPECT_EQ(voice.Lane(kY1Row), -0.5f);
}

}  // namespace
}  // namespace velvane
