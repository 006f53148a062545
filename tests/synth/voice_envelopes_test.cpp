// The two envelopes of a voice, note start, restart and release: the courses of the
// default patch, the fast release, the release floor, sustain 0, and what a note start
// captures from the settings.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include "synth/exact_math/exact_math.h"
#include "voice_fixture.h"

namespace velvane {
namespace {

const float kLevelStep = std::bit_cast<float>(0x3B7FFF29u);     // 0.0039062, sustain and gain step
const float kFinetuneStep = std::bit_cast<float>(0x3B7F5764u);  // 0.0038962 semitones
const float kReleaseFloor = std::bit_cast<float>(0x3727C5ACu);  // 0.00001 level per sample
const float kLfoSpeedStep = std::bit_cast<float>(0x36A7C5ACu);  // 0.000005 radians per update
const double kTwelfth = std::bit_cast<double>(0x3FB5555555555555ull);

float Rate(double level, int32_t samples) { return static_cast<float>(level / samples); }

class EnvelopeTest : public VoiceTest {
protected:
    // Runs the amp envelope until its stage changes; returns the number of samples.
    int32_t AmpSamplesUntilStageChanges(int32_t limit = 1000000) {
        const int32_t stage = voice.ampStage;
        for (int32_t n = 1; n <= limit; ++n) {
            voice.AmpEnvelopeStep();
            if (voice.ampStage != stage) return n;
        }
        return -1;
    }
    int32_t FilterSamplesUntilStageChanges(int32_t limit = 1000000) {
        const int32_t stage = voice.filterEnvStage;
        for (int32_t n = 1; n <= limit; ++n) {
            voice.FilterEnvelopeStep();
            if (voice.filterEnvStage != stage) return n;
        }
        return -1;
    }
    void Sustain(float ampLevel, float filterLevel = 0.0f) {
        HoldSounding();
        voice.ampLevel = ampLevel;
        voice.filterEnvStage = kSustain;
        voice.filterEnvLevel = filterLevel;
    }
};

// Attack 32, decay 6341, sustain 0: exactly 1.0 after the 32nd attack sample (not above,
// so the attack goes on), 1.03125 after the 33rd, and silence on the 6539th decay sample.
TEST_F(EnvelopeTest, DefaultPatchAmpCourse) {
    StartNote();
    ASSERT_EQ(voice.ampStage, kAttack);
    EXPECT_EQ(voice.ampRate, 0.03125f);
    for (int32_t n = 0; n < 32; ++n) voice.AmpEnvelopeStep();
    EXPECT_EQ(voice.ampLevel, 1.0f);
    EXPECT_EQ(voice.ampStage, kAttack);

    EXPECT_EQ(voice.AmpEnvelopeStep(), 1.03125f);  // the overshoot is kept
    EXPECT_EQ(voice.ampStage, kDecay);
    EXPECT_EQ(voice.ampRate, Rate(1.0, 6341));

    for (int32_t n = 1; n < 6539; ++n) {
        const float level = voice.AmpEnvelopeStep();
        ASSERT_EQ(voice.ampStage, kDecay) << "decay sample " << n;
        ASSERT_GT(level, 0.0f) << "decay sample " << n;
    }
    EXPECT_EQ(voice.AmpEnvelopeStep(), 0.0f);
    EXPECT_EQ(voice.ampStage, kIdle);
    EXPECT_EQ(voice.ampLevel, 0.0f);

    // Idle: nothing moves, the result is 0.
    voice.ampLevel = 0.25f;
    EXPECT_EQ(voice.AmpEnvelopeStep(), 0.0f);
    EXPECT_EQ(voice.ampLevel, 0.25f);
    EXPECT_EQ(voice.ampStage, kIdle);
}

struct FastReleaseCase {
    float level;
    int32_t samples;  // 33 when the 32nd step does not yet go below 0
};

// A restart of a sounding envelope fades it out at level / 32 per sample, then attacks
// from 0, whether forced or not.
TEST_F(EnvelopeTest, FastReleaseEndsAfter32Or33SamplesThenAttacks) {
    const FastReleaseCase cases[] = {{0.8f, 33}, {0.3f, 32}, {1.0f, 33}, {0.0f, 1}};
    for (const bool force : {false, true}) {
        for (const EnvelopeStage stage : {kAttack, kDecay, kSustain}) {
            for (const FastReleaseCase& c : cases) {
                Sustain(c.level);
                voice.ampStage = stage;
                voice.EnvelopeRestart(force);
                ASSERT_EQ(voice.ampStage, kFastRelease);
                // At level 0 the product is 0 and the rate falls back to 1/32.
                EXPECT_EQ(voice.ampRate, c.level > 0.0f ? c.level * 0.03125f : 0.03125f);
                EXPECT_EQ(AmpSamplesUntilStageChanges(), c.samples) << c.level;
                EXPECT_EQ(voice.ampStage, kAttack);
                EXPECT_EQ(voice.ampLevel, 0.0f);
                EXPECT_EQ(voice.ampRate, Rate(1.0, settings.vcaAttack));
            }
        }
    }
}

TEST_F(EnvelopeTest, RestartOfAReleasingEnvelopeOnlyWhenForced) {
    for (const EnvelopeStage stage : {kRelease, kFastRelease}) {
        Sustain(0.5f);
        voice.ampStage = stage;
        voice.ampRate = 0.001f;
        voice.EnvelopeRestart(false);
        EXPECT_EQ(voice.ampStage, stage);
        EXPECT_EQ(voice.ampRate, 0.001f);
        EXPECT_EQ(voice.ampLevel, 0.5f);

        voice.EnvelopeRestart(true);
        EXPECT_EQ(voice.ampStage, kFastRelease);
        EXPECT_EQ(voice.ampRate, 0.5f * 0.03125f);
    }
}

// From idle the attack starts at once from whatever level the envelope kept; the two
// envelopes are judged each by its own stage.
TEST_F(EnvelopeTest, RestartFromIdleAttacksFromTheKeptLevel) {
    settings.vcaAttack = 100;
    settings.vcfAttack = 200;
    Sustain(0.4f);
    voice.ampStage = kIdle;
    voice.filterEnvStage = kIdle;
    voice.filterEnvLevel = 0.1f;
    voice.EnvelopeRestart(false);
    EXPECT_EQ(voice.ampStage, kAttack);
    EXPECT_EQ(voice.ampLevel, 0.4f);
    EXPECT_EQ(voice.ampRate, Rate(1.0, 100));
    EXPECT_EQ(voice.filterEnvStage, kAttack);
    EXPECT_EQ(voice.filterEnvLevel, 0.1f);
    EXPECT_EQ(voice.filterEnvRate, Rate(1.0, 200));

    // Amp in release stays; an idle filter envelope still starts its attack.
    voice.ampStage = kRelease;
    voice.ampRate = 0.002f;
    voice.filterEnvStage = kIdle;
    voice.EnvelopeRestart(false);
    EXPECT_EQ(voice.ampStage, kRelease);
    EXPECT_EQ(voice.ampRate, 0.002f);
    EXPECT_EQ(voice.filterEnvStage, kAttack);
}

TEST_F(EnvelopeTest, RestartCapturesModulationCutoffAndSustainLevels) {
    settings.vcfEnvMod = -100;
    settings.vcfCutoff = 77;
    settings.vcaSustain = 256;
    settings.vcfSustain = 100;
    Sustain(0.5f);
    voice.EnvelopeRestart(false);
    EXPECT_EQ(voice.envModAmount, -100.0f);
    EXPECT_EQ(voice.baseCutoff, 77.0f);
    EXPECT_EQ(voice.ampSustainLevel, static_cast<float>(256 * static_cast<double>(kLevelStep)));
    EXPECT_FLOAT_EQ(voice.ampSustainLevel, 0.99998719f);  // never quite unity
    EXPECT_EQ(voice.filterEnvSustainLevel,
              static_cast<float>(100 * static_cast<double>(kLevelStep)));
}

TEST_F(EnvelopeTest, ReleaseOfASilentVoiceChangesNothing) {
    voice.settings = &settings;
    voice.ampStage = kIdle;
    voice.ampLevel = 0.3f;
    voice.ampRate = 0.125f;
    voice.filterEnvStage = kSustain;
    voice.filterEnvLevel = 0.5f;
    voice.filterEnvRate = 0.25f;
    voice.NoteRelease();
    EXPECT_EQ(voice.ampStage, kIdle);
    EXPECT_EQ(voice.ampLevel, 0.3f);
    EXPECT_EQ(voice.ampRate, 0.125f);
    EXPECT_EQ(voice.filterEnvStage, kSustain);
    EXPECT_EQ(voice.filterEnvLevel, 0.5f);
    EXPECT_EQ(voice.filterEnvRate, 0.25f);
}

// With sustain the release runs linearly from the current level to 0 in vcaRelease
// samples; a repeated release recomputes the rate from where the level now is.
TEST_F(EnvelopeTest, ReleaseRunsFromTheCurrentLevel) {
    settings.vcaSustain = 128;
    settings.vcaRelease = 1000;
    settings.vcfRelease = 500;
    Sustain(0.5f, 0.25f);
    voice.NoteRelease();
    EXPECT_EQ(voice.ampStage, kRelease);
    EXPECT_EQ(voice.filterEnvStage, kRelease);
    EXPECT_EQ(voice.ampRate, Rate(0.5, 1000));
    EXPECT_EQ(voice.filterEnvRate, Rate(0.25, 500));

    for (int32_t n = 0; n < 400; ++n) voice.AmpEnvelopeStep();
    const float level = voice.ampLevel;
    voice.NoteRelease();
    EXPECT_EQ(voice.ampStage, kRelease);
    EXPECT_EQ(voice.ampRate, Rate(level, 1000));

    const int32_t samples = AmpSamplesUntilStageChanges();
    EXPECT_NEAR(samples, 1000, 1);
    EXPECT_EQ(voice.ampStage, kIdle);
    EXPECT_EQ(voice.ampLevel, 0.0f);

    EXPECT_NEAR(FilterSamplesUntilStageChanges(), 500, 1);
    EXPECT_EQ(voice.filterEnvStage, kIdle);
    EXPECT_EQ(voice.filterEnvLevel, 0.0f);
}

TEST_F(EnvelopeTest, ReleaseRatesHaveAFloor) {
    settings.vcaSustain = 128;
    Sustain(1e-4f, 0.0f);
    voice.NoteRelease();
    EXPECT_EQ(voice.ampRate, kReleaseFloor);
    EXPECT_EQ(voice.filterEnvRate, kReleaseFloor);
    // 1e-4 at 1e-5 per sample: the float steps leave the tenth just below 0.
    EXPECT_EQ(AmpSamplesUntilStageChanges(), 10);
}

// Sustain 0 silences the voice on release at once; the level stays where it was and
// the next note attacks from there. The filter envelope goes into release as usual.
TEST_F(EnvelopeTest, ReleaseWithSustainZeroSilencesAtOnce) {
    settings.vcaSustain = 0;
    Sustain(0.5f, 0.25f);
    voice.NoteRelease();
    EXPECT_EQ(voice.ampStage, kIdle);
    EXPECT_EQ(voice.ampLevel, 0.5f);
    EXPECT_EQ(voice.filterEnvStage, kRelease);
    EXPECT_EQ(voice.filterEnvRate, Rate(0.25, settings.vcfRelease));

    StartNote();
    EXPECT_EQ(voice.ampStage, kAttack);
    EXPECT_EQ(voice.AmpEnvelopeStep(), 0.5f + 0.03125f);
    // The frozen filter envelope was in release: the note start fades it first.
    EXPECT_EQ(voice.filterEnvStage, kFastRelease);
}

// The decay aims at the sustain level captured at the restart; whether it then holds or
// ends follows the setting at the moment the decay ends.
TEST_F(EnvelopeTest, SustainChangeDuringDecay) {
    settings.vcaDecay = 32;
    settings.vcaSustain = 100;
    StartNote();
    const float captured = voice.ampSustainLevel;
    ASSERT_EQ(AmpSamplesUntilStageChanges(), 33);  // attack
    voice.AmpEnvelopeStep();
    settings.vcaSustain = 0;
    AmpSamplesUntilStageChanges();
    EXPECT_EQ(voice.ampStage, kIdle);
    EXPECT_EQ(voice.ampLevel, captured);
    EXPECT_NEAR(voice.ampLevel, 0.39, 0.001);

    settings.vcaSustain = 0;
    voice = SynthVoice();
    StartNote();
    ASSERT_EQ(AmpSamplesUntilStageChanges(), 33);
    settings.vcaSustain = 100;
    AmpSamplesUntilStageChanges();
    EXPECT_EQ(voice.ampStage, kSustain);
    EXPECT_EQ(voice.ampLevel, 0.0f);
    for (int32_t n = 0; n < 100; ++n) EXPECT_EQ(voice.AmpEnvelopeStep(), 0.0f);
    EXPECT_EQ(voice.ampStage, kSustain);
}

// The filter envelope's decay never ends anything: with sustain 0 it holds at 0 in
// stage 3; its fast release ends in an attack at 1 / vcfAttack.
TEST_F(EnvelopeTest, FilterEnvelopeCourse) {
    settings.vcfAttack = 64;
    settings.vcfDecay = 100;
    settings.vcfSustain = 0;
    StartNote();
    ASSERT_EQ(voice.filterEnvStage, kAttack);
    EXPECT_EQ(voice.filterEnvRate, Rate(1.0, 64));
    EXPECT_EQ(FilterSamplesUntilStageChanges(), 65);  // 1.0 after 64, above after 65
    EXPECT_GT(voice.filterEnvLevel, 1.0f);
    EXPECT_EQ(voice.filterEnvRate, Rate(1.0, 100));
    FilterSamplesUntilStageChanges();
    EXPECT_EQ(voice.filterEnvStage, kSustain);
    EXPECT_EQ(voice.filterEnvLevel, 0.0f);
    for (int32_t n = 0; n < 10; ++n) voice.FilterEnvelopeStep();
    EXPECT_EQ(voice.filterEnvStage, kSustain);
    EXPECT_EQ(voice.filterEnvLevel, 0.0f);

    voice.filterEnvLevel = 0.6f;
    voice.EnvelopeRestart(false);
    EXPECT_EQ(voice.filterEnvStage, kFastRelease);
    EXPECT_EQ(voice.filterEnvRate, 0.6f * 0.03125f);
    FilterSamplesUntilStageChanges();
    EXPECT_EQ(voice.filterEnvStage, kAttack);
    EXPECT_EQ(voice.filterEnvLevel, 0.0f);
    EXPECT_EQ(voice.filterEnvRate, Rate(1.0, 64));

    // Its release ending silences nothing.
    voice.ampStage = kSustain;
    voice.filterEnvStage = kRelease;
    voice.filterEnvLevel = 0.001f;
    voice.filterEnvRate = 0.01f;
    voice.FilterEnvelopeStep();
    EXPECT_EQ(voice.filterEnvStage, kIdle);
    EXPECT_EQ(voice.filterEnvLevel, 0.0f);
    EXPECT_EQ(voice.ampStage, kSustain);
}

struct PitchCase {
    int32_t note;  // NoteStart's argument: the row note minus 24
    int32_t synthFinetune;
    int32_t synthDetune;
    int32_t osc2Detune;
    int32_t osc2Finetune;
};

// p = synthFinetune * 0.0038962 + synthDetune + baseNote, rounded to float; the targets
// are powers of two of p / 12 (and of oscillator 2's sum), in double, stored as float.
TEST_F(EnvelopeTest, NoteStartPitchTargets) {
    StartNote(36);
    EXPECT_EQ(voice.baseNote, 42);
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
TEST_F(EnvelopeTest, NoteStartGains) {
    StartNote();
    EXPECT_NEAR(voice.osc1Gain, 0.234375, 1e-5);
    EXPECT_NEAR(voice.osc2Gain, 0.234375, 1e-5);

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
        EXPECT_EQ(voice.osc1Gain,
                  static_cast<float>(c.volume * (1.0 - mix) * velocityFactor * step))
            << c.volume << " " << c.oscMix << " " << c.velocity;
        EXPECT_EQ(voice.osc2Gain, static_cast<float>(c.volume * mix * velocityFactor * step))
            << c.volume << " " << c.oscMix << " " << c.velocity;
    }
}

struct ArpTimingCase {
    int32_t bpm;
    int32_t period;
};

TEST_F(EnvelopeTest, NoteStartCapturesLfoSpeedAndArpeggioTiming) {
    const ArpTimingCase cases[] = {{125, 5292}, {32, 20671}, {1024, 645}};
    for (const ArpTimingCase& c : cases) {
        settings.arpBpm = c.bpm;
        settings.arpMode = 3;
        settings.vcfLfoSpeed = 32;
        voice.arpCounter = 99;
        voice.arpStep = 7;
        StartNote();
        EXPECT_EQ(voice.settings, &settings);
        EXPECT_EQ(voice.arpPeriod, c.period) << c.bpm;
        EXPECT_EQ(voice.arpMode, 3);
        EXPECT_EQ(voice.arpCounter, 0);
        EXPECT_EQ(voice.arpStep, 1);
        EXPECT_EQ(voice.lfoSpeed, static_cast<float>(32 * static_cast<double>(kLfoSpeedStep)));
    }
    voice.SetLfoSpeed(65536);
    EXPECT_EQ(voice.lfoSpeed, static_cast<float>(65536 * static_cast<double>(kLfoSpeedStep)));
}

// What runs on from note to note: increments, phases, vibrato, the command and cut,
// the LFO phase, the filter's history and its countdown.
TEST_F(EnvelopeTest, NoteStartLeavesRunningStateAlone) {
    StartNote();
    voice.osc1Speed = 3.5f;
    voice.osc2Speed = 4.5f;
    voice.osc1Phase = 100.25f;
    voice.osc2Phase = 200.5f;
    voice.vibratoOn = true;
    voice.vibratoPhase = 1.5f;
    voice.vibratoOffset = 0.125f;
    voice.command = 0x11;
    voice.commandValue = 9;
    voice.cutPending = true;
    voice.cutCountdown = 77;
    voice.lfoPhase = 2.0f;
    voice.filterCountdown = 13;
    voice.filter.x1 = 0.5f;
    voice.filter.y1 = -0.5f;
    StartNote(50);
    EXPECT_EQ(voice.osc1Speed, 3.5f);
    EXPECT_EQ(voice.osc2Speed, 4.5f);
    EXPECT_EQ(voice.osc1Phase, 100.25f);
    EXPECT_EQ(voice.osc2Phase, 200.5f);
    EXPECT_TRUE(voice.vibratoOn);
    EXPECT_EQ(voice.vibratoPhase, 1.5f);
    EXPECT_EQ(voice.vibratoOffset, 0.125f);
    EXPECT_EQ(voice.command, 0x11);
    EXPECT_EQ(voice.commandValue, 9);
    EXPECT_TRUE(voice.cutPending);
    EXPECT_EQ(voice.cutCountdown, 77);
    EXPECT_EQ(voice.lfoPhase, 2.0f);
    EXPECT_EQ(voice.filterCountdown, 13);
    EXPECT_EQ(voice.filter.x1, 0.5f);
    EXPECT_EQ(voice.filter.y1, -0.5f);
}

}  // namespace
}  // namespace velvane
