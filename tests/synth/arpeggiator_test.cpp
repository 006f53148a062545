// The arpeggiator: the order of the pattern entries for different step counts, the
// timing of the steps to the sample, the envelope retrigger, the settings read at each
// step, and a note started without it.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <vector>

#include "synth/arpeggiator.h"
#include "synth/exact_math/exact_math.h"
#include "synth/synth_parameters.h"
#include "voice_fixture.h"

namespace velvane {
namespace {

const float kFinetuneStep = std::bit_cast<float>(0x3B7F5764u);  // 0.0038962 semitones
const double kTwelfth = std::bit_cast<double>(0x3FB5555555555555ull);

class ArpeggiatorTest : public VoiceTest {
protected:
    void SetUp() override {
        settings.arpMode = 1;    // "Minor1"
        settings.arpBpm = 1024;  // a step every 646 samples
        settings.vcaSustain = 200;
        settings.synthDetune = 3;
        settings.synthFinetune = 100;  // not part of the arpeggio's pitch
        settings.osc2Detune = -5;
        settings.osc2Finetune = 27;
    }

    // Calls ArpeggioStep until it takes a step; returns the number of calls.
    int32_t CallsUntilStep() {
        const int32_t counter = voice.arpeggio.counter;
        for (int32_t call = 1; call <= 100000; ++call) {
            voice.ArpeggioStep();
            if (voice.arpeggio.counter != counter + call) return call;  // a step sets it to 0
        }
        return -1;
    }

    // The targets a step to pattern entry `entry` gives: baseNote plus its offset, with
    // the detunes but without synthFinetune.
    void ExpectTargetsOfEntry(int32_t pattern, int32_t entry, const char* where) {
        const int32_t n = voice.arpeggio.baseNote +
                          (pattern >= 1 && pattern <= 9 ? ArpPatterns[pattern - 1][entry] : 0);
        const double note = static_cast<float>(n);
        const auto target1 =
            static_cast<float>(ExactPow(2.0, (settings.synthDetune + note) * kTwelfth));
        const auto target2 = static_cast<float>(
            ExactPow(2.0, (settings.osc2Finetune * static_cast<double>(kFinetuneStep) +
                           settings.osc2Detune + settings.synthDetune + note) *
                              kTwelfth));
        EXPECT_EQ(voice.osc1Target, target1)
            << where << ": pattern " << pattern << " entry " << entry;
        EXPECT_EQ(voice.osc2Target, target2)
            << where << ": pattern " << pattern << " entry " << entry;
    }
};

struct OrderCase {
    int32_t arpSteps;
    std::vector<int32_t> entries;  // entries of the first steps, in order
};

TEST_F(ArpeggiatorTest, StepOrderFollowsArpSteps) {
    const OrderCase cases[] = {
        {16, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2}},
        {4, {1, 2, 3, 0, 1, 2, 3, 0, 1}},
        {2, {1, 0, 1, 0}},
        {1, {1, 0, 0, 0}},
        {0, {1, 0, 0, 0}},
    };
    for (const OrderCase& c : cases) {
        settings.arpSteps = c.arpSteps;
        for (const int32_t pattern : {1, 5, 9}) {
            settings.arpMode = pattern;
            StartNote(30);
            for (const int32_t entry : c.entries) {
                ASSERT_EQ(CallsUntilStep(), voice.arpeggio.period + 1);
                ExpectTargetsOfEntry(pattern, entry,
                                     ("arpSteps " + std::to_string(c.arpSteps)).c_str());
            }
        }
    }
}

// The pattern and the step count are read at each step, not captured at note start; a
// setting without a pattern (0, or 10 to 16) plays offset 0.
TEST_F(ArpeggiatorTest, StepsReadTheCurrentSettings) {
    settings.arpSteps = 16;
    StartNote(30);
    settings.arpMode = 2;  // "Major1": entry 1 is 4 where "Minor1" has 3
    CallsUntilStep();
    ExpectTargetsOfEntry(2, 1, "changed pattern");
    for (const int32_t setting : {0, 10, 16, -3}) {
        settings.arpMode = setting;
        CallsUntilStep();
        ExpectTargetsOfEntry(setting, 0, "no pattern");
    }
    settings.arpMode = 1;
    settings.arpSteps = 3;  // arpStep is past it: back to entry 0
    const uint8_t next = voice.arpeggio.step;
    ASSERT_GE(next, 3);
    CallsUntilStep();
    ExpectTargetsOfEntry(1, next, "entry then wrap");
    EXPECT_EQ(voice.arpeggio.step, 0);
}

// A step's pitch follows the tuning as it is at the step: each tuning setting changed
// between steps that return to the same entries, and back, and notes far beyond the
// pattern rows' range.
TEST_F(ArpeggiatorTest, StepsHearTheTuningAtEachStep) {
    struct Tuning {
        int32_t synthDetune, osc2Detune, osc2Finetune;
    };
    const Tuning tunings[] = {
        {3, -5, 27}, {-36, -5, 27}, {-36, 36, 27}, {-36, 36, 256}, {3, -5, 27}};
    settings.arpSteps = 2;
    for (const int32_t note : {30, -80, 300}) {
        StartNote(note);
        for (const Tuning& t : tunings) {
            settings.synthDetune = t.synthDetune;
            settings.osc2Detune = t.osc2Detune;
            settings.osc2Finetune = t.osc2Finetune;
            for (const int32_t entry : {1, 0, 1, 0}) {
                CallsUntilStep();
                ExpectTargetsOfEntry(1, entry, ("note " + std::to_string(note)).c_str());
            }
        }
    }
}

// "Arpeggiator" 0 when the note starts: no arpeggio for that note, whatever comes later.
TEST_F(ArpeggiatorTest, NoteStartedWithoutArpeggioNeverSteps) {
    settings.arpMode = 0;
    StartNote();
    const float target = voice.osc1Target;
    settings.arpMode = 3;
    RenderSamples(3000);
    EXPECT_EQ(voice.arpeggio.counter, 0);
    EXPECT_EQ(voice.arpeggio.step, 1);
    EXPECT_EQ(voice.osc1Target, target);
}

// A step on every (P + 1)-th sounding sample; the envelopes restart on that very sample,
// while the increments keep their values until the next per-block update.
TEST_F(ArpeggiatorTest, StepFallsOnItsSampleAndRetriggersThere) {
    StartNote();
    voice.Lane(kOsc1SpeedRow) = 5.0f;
    voice.Lane(kOsc2SpeedRow) = 6.0f;
    const int32_t period = voice.arpeggio.period;
    ASSERT_EQ(period, 645);
    RenderSamples(period);
    EXPECT_EQ(voice.arpeggio.counter, period);
    EXPECT_EQ(voice.ampEnvelope.stage, kDecay);
    const float level = voice.Lane(kAmpLevelRow);
    const float target = voice.osc1Target;

    RenderSamples(1);
    EXPECT_EQ(voice.arpeggio.counter, 0);
    EXPECT_EQ(voice.arpeggio.step, 2);
    EXPECT_NE(voice.osc1Target, target);
    EXPECT_EQ(voice.ampEnvelope.stage, kFastRelease);
    EXPECT_EQ(voice.ampEnvelope.rate, level * 0.03125f);
    EXPECT_EQ(voice.Lane(kAmpLevelRow),
              static_cast<float>(level - static_cast<double>(voice.ampEnvelope.rate)));
    EXPECT_EQ(voice.filterEnvelope.stage, kFastRelease);
    EXPECT_EQ(voice.Lane(kOsc1SpeedRow), 5.0f);
    EXPECT_EQ(voice.Lane(kOsc2SpeedRow), 6.0f);

    RenderSamples(period);
    EXPECT_EQ(voice.arpeggio.step, 2);
    RenderSamples(1);
    EXPECT_EQ(voice.arpeggio.step, 3);
}

// The restart of a step captures the settings again: baseCutoff returns to "VCF
// Cutoff", so a cutoff slide starts over from there.
TEST_F(ArpeggiatorTest, StepResetsCutoffAndModulation) {
    StartNote();
    voice.baseCutoff = 5.0f;
    settings.vcfEnvMod = -40;
    CallsUntilStep();
    EXPECT_EQ(voice.baseCutoff, static_cast<float>(settings.vcfCutoff));
    EXPECT_EQ(voice.envModAmount, -40.0f);
}

// During the amp release the step leaves the amp envelope alone, but a filter envelope
// that has reached idle starts a new attack.
TEST_F(ArpeggiatorTest, StepDuringReleaseRestartsAnIdleFilterEnvelope) {
    StartNote();
    voice.NoteRelease();
    ASSERT_EQ(voice.ampEnvelope.stage, kRelease);
    voice.filterEnvelope.stage = kIdle;
    const float rate = voice.ampEnvelope.rate;
    CallsUntilStep();
    EXPECT_EQ(voice.ampEnvelope.stage, kRelease);
    EXPECT_EQ(voice.ampEnvelope.rate, rate);
    EXPECT_EQ(voice.filterEnvelope.stage, kAttack);
}

// Through the machine: with the increments settled, the call that holds the step keeps
// the old pitch to its end; the next call's glide moves toward the new target.
TEST(ArpeggiatorMachineTest, NewPitchFromTheNextRenderCall) {
    EngineMachine machine = NewEngineMachine();
    machine->ParameterChanged(kArpMode, 1);
    machine->ParameterChanged(kArpBpm, 32);  // period 20671: the step on sample 20672
    machine->ParameterChanged(kVcaSustain, 200);
    machine->PatternRow(0, kMiddleNote, 0, 0, 0);
    SynthVoice& voice = machine->voices[0];
    std::vector<float> left(256);
    std::vector<float> right(256);
    const float oldTarget = voice.osc1Target;
    for (int32_t call = 0; call < 80; ++call) machine->Render(left.data(), right.data(), 256, 1);
    ASSERT_EQ(voice.Lane(kOsc1SpeedRow), oldTarget);
    ASSERT_EQ(voice.arpeggio.counter, 80 * 256);

    machine->Render(left.data(), right.data(), 256, 1);  // samples 20481 to 20736
    EXPECT_EQ(voice.arpeggio.counter, 20736 - 20672);
    EXPECT_NE(voice.osc1Target, oldTarget);
    EXPECT_EQ(voice.Lane(kOsc1SpeedRow), oldTarget);
    machine->Render(left.data(), right.data(), 256, 1);
    EXPECT_EQ(voice.Lane(kOsc1SpeedRow), static_cast<float>(oldTarget + 1.0));
}

}  // namespace
}  // namespace velvane
