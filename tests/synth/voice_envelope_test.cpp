// The two envelopes of a voice, their restart and release: the courses of the default
// patch, the fast release, the release floor, sustain 0 and the filter envelope's own
// course.

#include <gtest/gtest.h>

#include <bit>

#include "voice_fixture.h"

namespace velvane {
namespace {

const float kLevelStep = std::bit_cast<float>(0x3B7FFF29u);     // 0.0039062, sustain and gain step
const float kReleaseFloor = std::bit_cast<float>(0x3727C5ACu);  // 0.00001 level per sample

float Rate(double level, int32_t samples) { return static_cast<float>(level / samples); }

class EnvelopeTest : public VoiceTest {
protected:
    // Runs the amp envelope until its stage changes; returns the number of samples.
    int32_t AmpSamplesUntilStageChanges(int32_t limit = 1000000) {
        const int32_t stage = voice.ampEnvelope.stage;
        for (int32_t n = 1; n <= limit; ++n) {
            voice.AmpEnvelopeStep();
            if (voice.ampEnvelope.stage != stage) return n;
        }
        return -1;
    }
    int32_t FilterSamplesUntilStageChanges(int32_t limit = 1000000) {
        const int32_t stage = voice.filterEnvelope.stage;
        for (int32_t n = 1; n <= limit; ++n) {
            voice.FilterEnvelopeStep();
            if (voice.filterEnvelope.stage != stage) return n;
        }
        return -1;
    }
    void Sustain(float ampLevel, float filterLevel = 0.0f) {
        HoldSounding();
        voice.Lane(kAmpLevelRow) = ampLevel;
        voice.filterEnvelope.stage = kSustain;
        voice.Lane(kFilterLevelRow) = filterLevel;
    }
};

// Attack 32, decay 6341, sustain 0: exactly 1.0 after the 32nd attack sample (not above,
// so the attack goes on), 1.03125 after the 33rd, and silence on the 6539th decay sample.
TEST_F(EnvelopeTest, DefaultPatchAmpCourse) {
    StartNote();
    ASSERT_EQ(voice.ampEnvelope.stage, kAttack);
    EXPECT_EQ(voice.ampEnvelope.rate, 0.03125f);
    for (int32_t n = 0; n < 32; ++n) voice.AmpEnvelopeStep();
    EXPECT_EQ(voice.Lane(kAmpLevelRow), 1.0f);
    EXPECT_EQ(voice.ampEnvelope.stage, kAttack);

    EXPECT_EQ(voice.AmpEnvelopeStep(), 1.03125f);  // the overshoot is kept
    EXPECT_EQ(voice.ampEnvelope.stage, kDecay);
    EXPECT_EQ(voice.ampEnvelope.rate, Rate(1.0, 6341));

    for (int32_t n = 1; n < 6539; ++n) {
        const float level = voice.AmpEnvelopeStep();
        ASSERT_EQ(voice.ampEnvelope.stage, kDecay) << "decay sample " << n;
        ASSERT_GT(level, 0.0f) << "decay sample " << n;
    }
    EXPECT_EQ(voice.AmpEnvelopeStep(), 0.0f);
    EXPECT_EQ(voice.ampEnvelope.stage, kIdle);
    EXPECT_EQ(voice.Lane(kAmpLevelRow), 0.0f);

    // Idle: nothing moves, the result is 0.
    voice.Lane(kAmpLevelRow) = 0.25f;
    EXPECT_EQ(voice.AmpEnvelopeStep(), 0.0f);
    EXPECT_EQ(voice.Lane(kAmpLevelRow), 0.25f);
    EXPECT_EQ(voice.ampEnvelope.stage, kIdle);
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
                voice.ampEnvelope.stage = stage;
                voice.EnvelopeRestart(force);
                ASSERT_EQ(voice.ampEnvelope.stage, kFastRelease);
                // At level 0 the product is 0 and the rate falls back to 1/32.
                EXPECT_EQ(voice.ampEnvelope.rate, c.level > 0.0f ? c.level * 0.03125f : 0.03125f);
                EXPECT_EQ(AmpSamplesUntilStageChanges(), c.samples) << c.level;
                EXPECT_EQ(voice.ampEnvelope.stage, kAttack);
                EXPECT_EQ(voice.Lane(kAmpLevelRow), 0.0f);
                EXPECT_EQ(voice.ampEnvelope.rate, Rate(1.0, settings.vcaAttack));
            }
        }
    }
}

TEST_F(EnvelopeTest, RestartOfAReleasingEnvelopeOnlyWhenForced) {
    for (const EnvelopeStage stage : {kRelease, kFastRelease}) {
        Sustain(0.5f);
        voice.ampEnvelope.stage = stage;
        voice.ampEnvelope.rate = 0.001f;
        voice.EnvelopeRestart(false);
        EXPECT_EQ(voice.ampEnvelope.stage, stage);
        EXPECT_EQ(voice.ampEnvelope.rate, 0.001f);
        EXPECT_EQ(voice.Lane(kAmpLevelRow), 0.5f);

        voice.EnvelopeRestart(true);
        EXPECT_EQ(voice.ampEnvelope.stage, kFastRelease);
        EXPECT_EQ(voice.ampEnvelope.rate, 0.5f * 0.03125f);
    }
}

// From idle the attack starts at once from whatever level the envelope kept; the two
// envelopes are judged each by its own stage.
TEST_F(EnvelopeTest, RestartFromIdleAttacksFromTheKeptLevel) {
    settings.vcaAttack = 100;
    settings.vcfAttack = 200;
    Sustain(0.4f);
    voice.ampEnvelope.stage = kIdle;
    voice.filterEnvelope.stage = kIdle;
    voice.Lane(kFilterLevelRow) = 0.1f;
    voice.EnvelopeRestart(false);
    EXPECT_EQ(voice.ampEnvelope.stage, kAttack);
    EXPECT_EQ(voice.Lane(kAmpLevelRow), 0.4f);
    EXPECT_EQ(voice.ampEnvelope.rate, Rate(1.0, 100));
    EXPECT_EQ(voice.filterEnvelope.stage, kAttack);
    EXPECT_EQ(voice.Lane(kFilterLevelRow), 0.1f);
    EXPECT_EQ(voice.filterEnvelope.rate, Rate(1.0, 200));

    // Amp in release stays; an idle filter envelope still starts its attack.
    voice.ampEnvelope.stage = kRelease;
    voice.ampEnvelope.rate = 0.002f;
    voice.filterEnvelope.stage = kIdle;
    voice.EnvelopeRestart(false);
    EXPECT_EQ(voice.ampEnvelope.stage, kRelease);
    EXPECT_EQ(voice.ampEnvelope.rate, 0.002f);
    EXPECT_EQ(voice.filterEnvelope.stage, kAttack);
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
    EXPECT_EQ(voice.ampEnvelope.sustainLevel,
              static_cast<float>(256 * static_cast<double>(kLevelStep)));
    EXPECT_FLOAT_EQ(voice.ampEnvelope.sustainLevel, 0.99998719f);  // never quite unity
    EXPECT_EQ(voice.filterEnvelope.sustainLevel,
              static_cast<float>(100 * static_cast<double>(kLevelStep)));
}

TEST_F(EnvelopeTest, ReleaseOfASilentVoiceChangesNothing) {
    voice.settings = &settings;
    voice.ampEnvelope.stage = kIdle;
    voice.Lane(kAmpLevelRow) = 0.3f;
    voice.ampEnvelope.rate = 0.125f;
    voice.filterEnvelope.stage = kSustain;
    voice.Lane(kFilterLevelRow) = 0.5f;
    voice.filterEnvelope.rate = 0.25f;
    voice.NoteRelease();
    EXPECT_EQ(voice.ampEnvelope.stage, kIdle);
    EXPECT_EQ(voice.Lane(kAmpLevelRow), 0.3f);
    EXPECT_EQ(voice.ampEnvelope.rate, 0.125f);
    EXPECT_EQ(voice.filterEnvelope.stage, kSustain);
    EXPECT_EQ(voice.Lane(kFilterLevelRow), 0.5f);
    EXPECT_EQ(voice.filterEnvelope.rate, 0.25f);
}

// With sustain the release runs linearly from the current level to 0 in vcaRelease
// samples; a repeated release recomputes the rate from where the level now is.
TEST_F(EnvelopeTest, ReleaseRunsFromTheCurrentLevel) {
    settings.vcaSustain = 128;
    settings.vcaRelease = 1000;
    settings.vcfRelease = 500;
    Sustain(0.5f, 0.25f);
    voice.NoteRelease();
    EXPECT_EQ(voice.ampEnvelope.stage, kRelease);
    EXPECT_EQ(voice.filterEnvelope.stage, kRelease);
    EXPECT_EQ(voice.ampEnvelope.rate, Rate(0.5, 1000));
    EXPECT_EQ(voice.filterEnvelope.rate, Rate(0.25, 500));

    for (int32_t n = 0; n < 400; ++n) voice.AmpEnvelopeStep();
    const float level = voice.Lane(kAmpLevelRow);
    voice.NoteRelease();
    EXPECT_EQ(voice.ampEnvelope.stage, kRelease);
    EXPECT_EQ(voice.ampEnvelope.rate, Rate(level, 1000));

    const int32_t samples = AmpSamplesUntilStageChanges();
    EXPECT_NEAR(samples, 1000, 1);
    EXPECT_EQ(voice.ampEnvelope.stage, kIdle);
    EXPECT_EQ(voice.Lane(kAmpLevelRow), 0.0f);

    EXPECT_NEAR(FilterSamplesUntilStageChanges(), 500, 1);
    EXPECT_EQ(voice.filterEnvelope.stage, kIdle);
    EXPECT_EQ(voice.Lane(kFilterLevelRow), 0.0f);
}

TEST_F(EnvelopeTest, ReleaseRatesHaveAFloor) {
    settings.vcaSustain = 128;
    Sustain(1e-4f, 0.0f);
    voice.NoteRelease();
    EXPECT_EQ(voice.ampEnvelope.rate, kReleaseFloor);
    EXPECT_EQ(voice.filterEnvelope.rate, kReleaseFloor);
    // 1e-4 at 1e-5 per sample: the float steps leave the tenth just below 0.
    EXPECT_EQ(AmpSamplesUntilStageChanges(), 10);
}

// Sustain 0 silences the voice on release at once; the level stays where it was and
// the next note attacks from there. The filter envelope goes into release as usual.
TEST_F(EnvelopeTest, ReleaseWithSustainZeroSilencesAtOnce) {
    settings.vcaSustain = 0;
    Sustain(0.5f, 0.25f);
    voice.NoteRelease();
    EXPECT_EQ(voice.ampEnvelope.stage, kIdle);
    EXPECT_EQ(voice.Lane(kAmpLevelRow), 0.5f);
    EXPECT_EQ(voice.filterEnvelope.stage, kRelease);
    EXPECT_EQ(voice.filterEnvelope.rate, Rate(0.25, settings.vcfRelease));

    StartNote();
    EXPECT_EQ(voice.ampEnvelope.stage, kAttack);
    EXPECT_EQ(voice.AmpEnvelopeStep(), 0.5f + 0.03125f);
    // The frozen filter envelope was in release: the note start fades it first.
    EXPECT_EQ(voice.filterEnvelope.stage, kFastRelease);
}

// The decay aims at the sustain level captured at the restart; whether it then holds or
// ends follows the setting at the moment the decay ends.
TEST_F(EnvelopeTest, SustainChangeDuringDecay) {
    settings.vcaDecay = 32;
    settings.vcaSustain = 100;
    StartNote();
    const float captured = voice.ampEnvelope.sustainLevel;
    ASSERT_EQ(AmpSamplesUntilStageChanges(), 33);  // attack
    voice.AmpEnvelopeStep();
    settings.vcaSustain = 0;
    AmpSamplesUntilStageChanges();
    EXPECT_EQ(voice.ampEnvelope.stage, kIdle);
    EXPECT_EQ(voice.Lane(kAmpLevelRow), captured);
    EXPECT_NEAR(voice.Lane(kAmpLevelRow), 0.39, 0.001);

    settings.vcaSustain = 0;
    NewVoice();
    StartNote();
    ASSERT_EQ(AmpSamplesUntilStageChanges(), 33);
    settings.vcaSustain = 100;
    AmpSamplesUntilStageChanges();
    EXPECT_EQ(voice.ampEnvelope.stage, kSustain);
    EXPECT_EQ(voice.Lane(kAmpLevelRow), 0.0f);
    for (int32_t n = 0; n < 100; ++n) EXPECT_EQ(voice.AmpEnvelopeStep(), 0.0f);
    EXPECT_EQ(voice.ampEnvelope.stage, kSustain);
}

// The filter envelope's decay never ends anything: with sustain 0 it holds at 0 in
// stage 3; its fast release ends in an attack at 1 / vcfAttack.
TEST_F(EnvelopeTest, FilterEnvelopeCourse) {
    settings.vcfAttack = 64;
    settings.vcfDecay = 100;
    settings.vcfSustain = 0;
    StartNote();
    ASSERT_EQ(voice.filterEnvelope.stage, kAttack);
    EXPECT_EQ(voice.filterEnvelope.rate, Rate(1.0, 64));
    EXPECT_EQ(FilterSamplesUntilStageChanges(), 65);  // 1.0 after 64, above after 65
    EXPECT_GT(voice.Lane(kFilterLevelRow), 1.0f);
    EXPECT_EQ(voice.filterEnvelope.rate, Rate(1.0, 100));
    FilterSamplesUntilStageChanges();
    EXPECT_EQ(voice.filterEnvelope.stage, kSustain);
    EXPECT_EQ(voice.Lane(kFilterLevelRow), 0.0f);
    for (int32_t n = 0; n < 10; ++n) voice.FilterEnvelopeStep();
    EXPECT_EQ(voice.filterEnvelope.stage, kSustain);
    EXPECT_EQ(voice.Lane(kFilterLevelRow), 0.0f);

    voice.Lane(kFilterLevelRow) = 0.6f;
    voice.EnvelopeRestart(false);
    EXPECT_EQ(voice.filterEnvelope.stage, kFastRelease);
    EXPECT_EQ(voice.filterEnvelope.rate, 0.6f * 0.03125f);
    FilterSamplesUntilStageChanges();
    EXPECT_EQ(voice.filterEnvelope.stage, kAttack);
    EXPECT_EQ(voice.Lane(kFilterLevelRow), 0.0f);
    EXPECT_EQ(voice.filterEnvelope.rate, Rate(1.0, 64));

    // Its release ending silences nothing.
    voice.ampEnvelope.stage = kSustain;
    voice.filterEnvelope.stage = kRelease;
    voice.Lane(kFilterLevelRow) = 0.001f;
    voice.filterEnvelope.rate = 0.01f;
    voice.FilterEnvelopeStep();
    EXPECT_EQ(voice.filterEnvelope.stage, kIdle);
    EXPECT_EQ(voice.Lane(kFilterLevelRow), 0.0f);
    EXPECT_EQ(voice.ampEnvelope.stage, kSustain);
}

}  // namespace
}  // namespace velvane
