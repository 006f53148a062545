// Glide, the per-track commands and the note cut, played through pattern rows and
// Render calls of an engine machine, since they all move once per Render call.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>

#include "synth/exact_math/exact_math.h"
#include "synth/synth_parameters.h"
#include "voice_fixture.h"

namespace velvane {
namespace {

const float kGlideScale = std::bit_cast<float>(0x3C010204u);  // 0.007874016, 1/127
const float kSlideStep = std::bit_cast<float>(0x3A83126Fu);   // 0.001 entries per sample per value
const float kTwoPiF = std::bit_cast<float>(0x40C90FDBu);      // 6.2831855

using CommandTest = MachineTest;

double GlideStep(int32_t glide) { return 1.0 - glide * static_cast<double>(kGlideScale); }

bool Silent(const std::vector<float>& buffer) {
    return std::all_of(buffer.begin(), buffer.end(), [](float s) { return s == 0.0f; });
}

// With glide 0 an increment moves by 1 per Render call: 1, 2, ..., 11, then the target.
TEST_F(CommandTest, GlideFromAFreshVoice) {
    Row(0, kMiddleNote);
    const float target1 = Voice(0).osc1Target;
    const float target2 = Voice(0).osc2Target;
    ASSERT_FLOAT_EQ(target1, 11.3137083f);
    for (int32_t call = 1; call <= 11; ++call) {
        Render(16, 1);
        EXPECT_EQ(Voice(0).Lane(kOsc1SpeedRow), static_cast<float>(call));
        EXPECT_EQ(Voice(0).Lane(kOsc2SpeedRow), static_cast<float>(call));
    }
    for (int32_t call = 12; call <= 14; ++call) {
        Render(16, 1);
        EXPECT_EQ(Voice(0).Lane(kOsc1SpeedRow), target1);
        EXPECT_EQ(Voice(0).Lane(kOsc2SpeedRow), target2);
    }
}

// Each increment glides on its own: the one with the nearer target arrives first and
// stays, while the other goes on to its own target.
TEST_F(CommandTest, GlideKeepsMovingTheIncrementNotYetAtItsTarget) {
    Set(kOsc2Detune, 12);  // oscillator 2 an octave up: twice the distance to go
    Row(0, kMiddleNote);
    const float target1 = Voice(0).osc1Target;
    const float target2 = Voice(0).osc2Target;
    ASSERT_GT(target2, target1 + 10.0f);
    for (int32_t call = 0; call < 12; ++call) Render(16, 1);
    EXPECT_EQ(Voice(0).Lane(kOsc1SpeedRow), target1);
    EXPECT_EQ(Voice(0).Lane(kOsc2SpeedRow), 12.0f);
    for (int32_t call = 13; call <= 22; ++call) {
        Render(16, 1);
        EXPECT_EQ(Voice(0).Lane(kOsc1SpeedRow), target1);
        EXPECT_EQ(Voice(0).Lane(kOsc2SpeedRow), static_cast<float>(call));
    }
    Render(16, 1);
    EXPECT_EQ(Voice(0).Lane(kOsc2SpeedRow), target2);
}

// Each call moves by c = 1 - glide / 127 at most and stops exactly on the target, from
// above as from below.
TEST_F(CommandTest, GlideMovesByItsStepWithoutOvershoot) {
    Set(kGlide, 64);
    Row(0, kMiddleNote);
    Render(16, 1);
    EXPECT_EQ(Voice(0).Lane(kOsc1SpeedRow), static_cast<float>(GlideStep(64)));
    EXPECT_NEAR(Voice(0).Lane(kOsc1SpeedRow), 0.496063, 1e-6);
    for (int32_t call = 0; call < 40; ++call) Render(16, 1);
    EXPECT_EQ(Voice(0).Lane(kOsc1SpeedRow), Voice(0).osc1Target);

    Row(0, kMiddleNote - 12);  // an octave down: 5.65685
    const float start = Voice(0).Lane(kOsc1SpeedRow);
    Render(16, 1);
    EXPECT_EQ(Voice(0).Lane(kOsc1SpeedRow), static_cast<float>(start - GlideStep(64)));
    for (int32_t call = 0; call < 20; ++call) {
        Render(16, 1);
        EXPECT_GE(Voice(0).Lane(kOsc1SpeedRow), Voice(0).osc1Target);
    }
    EXPECT_EQ(Voice(0).Lane(kOsc1SpeedRow), Voice(0).osc1Target);
}

TEST_F(CommandTest, Glide127BarelyMoves) {
    Set(kGlide, 127);
    Row(0, kMiddleNote);
    Render(16, 1);
    EXPECT_EQ(Voice(0).Lane(kOsc1SpeedRow), static_cast<float>(GlideStep(127)));
    EXPECT_NEAR(Voice(0).Lane(kOsc1SpeedRow), 3.7252903e-9, 1e-15);
    for (int32_t call = 0; call < 100; ++call) Render(16, 1);
    EXPECT_LT(Voice(0).Lane(kOsc1SpeedRow), 1e-6f);
}

// A glide beyond 127 would make the step negative and drive the increments away from
// their targets; the step is limited to 0 instead.
TEST_F(CommandTest, GlideBeyond127HoldsTheIncrements) {
    Set(kGlide, 200);
    Row(0, kMiddleNote);
    for (int32_t call = 0; call < 5; ++call) Render(16, 1);
    EXPECT_EQ(Voice(0).Lane(kOsc1SpeedRow), 0.0f);
    EXPECT_EQ(Voice(0).Lane(kOsc2SpeedRow), 0.0f);
}

// 0x01 raises both targets by value * 0.001 per call; 0x02 lowers them and never below 0.
TEST_F(CommandTest, PitchSlides) {
    Row(0, kMiddleNote, 0x01, 100);
    float target1 = Voice(0).osc1Target;
    float target2 = Voice(0).osc2Target;
    const double step = 100 * static_cast<double>(kSlideStep);
    for (int32_t call = 0; call < 3; ++call) {
        Render(16, 1);
        target1 = static_cast<float>(target1 + step);
        target2 = static_cast<float>(target2 + step);
        EXPECT_EQ(Voice(0).osc1Target, target1);
        EXPECT_EQ(Voice(0).osc2Target, target2);
    }

    Row(0, kNoNote, 0x02, 255);
    for (int32_t call = 0; call < 60; ++call) {
        Render(16, 1);
        ASSERT_GE(Voice(0).osc1Target, 0.0f);
        ASSERT_GE(Voice(0).osc2Target, 0.0f);
    }
    EXPECT_EQ(Voice(0).osc1Target, 0.0f);
    EXPECT_EQ(Voice(0).osc2Target, 0.0f);

    // Another row ends the slide.
    Row(0, kNoNote, 0x01, 100);
    Render(16, 1);
    Row(0, kNoNote, 0x05, 0);
    const float held = Voice(0).osc1Target;
    Render(16, 1);
    EXPECT_EQ(Voice(0).osc1Target, held);
}

struct CutoffSlideCase {
    int32_t vcfCutoff;
    int32_t command;
    int32_t value;
    float afterCalls[3];
};

// 0x11 raises baseCutoff by value per call, capped at 127 (below the parameter's 240);
// 0x12 lowers it, floored at 0.
TEST_F(CommandTest, CutoffSlides) {
    const CutoffSlideCase cases[] = {
        {200, 0x11, 1, {127.0f, 127.0f, 127.0f}},
        {100, 0x11, 10, {110.0f, 120.0f, 127.0f}},
        {5, 0x12, 10, {0.0f, 0.0f, 0.0f}},
        {50, 0x12, 20, {30.0f, 10.0f, 0.0f}},
    };
    for (const CutoffSlideCase& c : cases) {
        Set(kVcfCutoff, c.vcfCutoff);
        Row(0, kMiddleNote, c.command, c.value);
        EXPECT_EQ(Voice(0).baseCutoff, static_cast<float>(c.vcfCutoff));
        for (const float expected : c.afterCalls) {
            Render(16, 1);
            EXPECT_EQ(Voice(0).baseCutoff, expected) << c.vcfCutoff << " " << c.command;
        }
    }
}

// 0x04: depth from the high nibble, speed from the low one, 0.0625 per unit. Each call
// takes the offset from the phase before its advance.
TEST_F(CommandTest, Vibrato) {
    Row(0, kMiddleNote, 0x04, 0x37);
    SynthVoice& voice = Voice(0);
    EXPECT_TRUE(voice.vibrato.on);
    EXPECT_EQ(voice.vibrato.depth, 0.1875f);
    EXPECT_EQ(voice.vibrato.speed, 0.4375f);
    Render(16, 1);
    EXPECT_EQ(voice.Lane(kVibratoRow), 0.0f);
    EXPECT_EQ(voice.vibrato.phase, 0.4375f);
    Render(16, 1);
    EXPECT_EQ(voice.Lane(kVibratoRow), static_cast<float>(ExactSin(0.4375) * 0.1875));
    EXPECT_EQ(voice.vibrato.phase, 0.875f);

    // 0x40: depth 0.25, speed 0; the phase is never reset, so the offset stays at its
    // first value.
    Row(0, kNoNote, 0x04, 0x40);
    const auto offset = static_cast<float>(ExactSin(0.875) * 0.25);
    for (int32_t call = 0; call < 3; ++call) {
        Render(16, 1);
        EXPECT_EQ(voice.Lane(kVibratoRow), offset);
        EXPECT_EQ(voice.vibrato.phase, 0.875f);
    }

    // Another command switches vibrato off and keeps its fields; the offset the samples
    // add becomes -0, which leaves every sum as it was.
    Row(0, kNoNote, 0x00, 0);
    EXPECT_FALSE(voice.vibrato.on);
    EXPECT_EQ(voice.vibrato.depth, 0.25f);
    EXPECT_EQ(std::bit_cast<uint32_t>(voice.Lane(kVibratoRow)), 0x80000000u);
    Render(16, 1);
    EXPECT_EQ(voice.vibrato.phase, 0.875f);
}

TEST_F(CommandTest, VibratoPhaseWrapsOnceAbove2Pi) {
    Row(0, kMiddleNote, 0x04, 0x0F);  // speed 0.9375 radians per call
    double phase = 0.0;
    for (int32_t call = 0; call < 20; ++call) {
        Render(16, 1);
        phase += 0.9375;
        if (phase > kTwoPiF) phase -= kTwoPiF;
        EXPECT_NEAR(Voice(0).vibrato.phase, phase, 1e-5) << call;
        EXPECT_LE(Voice(0).vibrato.phase, kTwoPiF);
    }
    // The value's high bits shift arithmetically: -1 gives depth -1 and speed 15 units.
    Row(0, kNoNote, 0x04, -1);
    EXPECT_EQ(Voice(0).vibrato.depth, -0.0625f);
    EXPECT_EQ(Voice(0).vibrato.speed, 0.9375f);
}

// 0x0E 8 with 256-sample calls plays exactly one call; the release (sustain 0: at once)
// comes at the start of the second.
TEST_F(CommandTest, NoteCutPlaysExactlyTheCountedSamples) {
    Row(0, kMiddleNote, 0x0E, 8);
    EXPECT_TRUE(Voice(0).cutPending);
    EXPECT_EQ(Voice(0).cutCountdown, 256);
    EXPECT_EQ(machine->settings.glide, 4.0f);  // the same row sets the glide
    Render(256, 1);
    EXPECT_FALSE(Silent(left));
    EXPECT_EQ(Voice(0).cutCountdown, 0);
    EXPECT_NE(Voice(0).ampEnvelope.stage, kIdle);
    Render(256, 1);
    EXPECT_TRUE(Silent(left));
    EXPECT_EQ(Voice(0).ampEnvelope.stage, kIdle);
    EXPECT_FALSE(Voice(0).cutPending);

    // 0x0E 9 counts 288 samples: two calls of 256 play, the third is cut.
    Row(1, kMiddleNote, 0x0E, 9);
    Render(256, 2);
    Render(256, 2);
    EXPECT_NE(Voice(1).ampEnvelope.stage, kIdle);
    Render(256, 2);
    EXPECT_EQ(Voice(1).ampEnvelope.stage, kIdle);
}

// While 0x0E stays the track's command, every call after the cut releases again,
// recomputing the rates from the levels of that moment.
TEST_F(CommandTest, NoteCutReleasesAgainWhileTheCommandStays) {
    Set(kVcaSustain, 128);
    Row(0, kMiddleNote, 0x0E, 8);
    Render(256, 1);
    Render(256, 1);
    ASSERT_EQ(Voice(0).ampEnvelope.stage, kRelease);
    const float firstRate = Voice(0).ampEnvelope.rate;
    const float level = Voice(0).Lane(kAmpLevelRow);
    Render(256, 1);
    EXPECT_EQ(Voice(0).ampEnvelope.stage, kRelease);
    EXPECT_EQ(Voice(0).ampEnvelope.rate,
              std::max(static_cast<float>(level / 2630.0), std::bit_cast<float>(0x3727C5ACu)));
    EXPECT_LT(Voice(0).ampEnvelope.rate, firstRate);
    EXPECT_EQ(Voice(0).cutCountdown, 0);  // disarmed: no longer counted down

    // A row with another command stops the re-release.
    Row(0, kNoNote, 0x00, 0);
    const float rate = Voice(0).ampEnvelope.rate;
    Render(256, 1);
    EXPECT_EQ(Voice(0).ampEnvelope.rate, rate);
}

// 0x0E 0 disarms without changing the countdown: at or below 0 (a new voice) the next
// call releases; still positive from a disarmed cut, nothing follows.
TEST_F(CommandTest, NoteCutWithValueZero) {
    Row(0, kMiddleNote, 0x0E, 0);
    EXPECT_FALSE(Voice(0).cutPending);
    Render(256, 1);
    EXPECT_TRUE(Silent(left));
    EXPECT_EQ(Voice(0).ampEnvelope.stage, kIdle);

    Row(1, kMiddleNote, 0x0E, 16);
    Render(256, 2);
    Row(1, kNoNote, 0x0E, 0);
    EXPECT_EQ(Voice(1).cutCountdown, 256);
    for (int32_t call = 0; call < 10; ++call) Render(256, 2);
    EXPECT_NE(Voice(1).ampEnvelope.stage, kIdle);
    EXPECT_EQ(Voice(1).cutCountdown, 256);
}

// Every row replaces the command; only 0x04 keeps vibrato on and only 0x0E above 0 arms
// the cut.
TEST_F(CommandTest, EveryRowReplacesTheCommand) {
    Row(0, kNoNote, 0x0E, 5);
    EXPECT_TRUE(Voice(0).cutPending);
    Row(0, kNoNote, 0x04, 0x11);
    EXPECT_FALSE(Voice(0).cutPending);
    EXPECT_TRUE(Voice(0).vibrato.on);
    EXPECT_EQ(Voice(0).command, 0x04);
    EXPECT_EQ(Voice(0).commandValue, 0x11);
    Row(0, kNoNote, 0x0E, 5);
    EXPECT_FALSE(Voice(0).vibrato.on);
    Row(0, kNoNote, 0x12, 3);
    EXPECT_FALSE(Voice(0).cutPending);
    EXPECT_EQ(Voice(0).cutCountdown, 160);
    EXPECT_EQ(Voice(0).command, 0x12);
    EXPECT_EQ(Voice(0).commandValue, 3);
}

}  // namespace
}  // namespace velvane
