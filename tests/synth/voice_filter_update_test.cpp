// The filter inside the voice's sample: the 65-sample cadence counted only while the
// voice sounds, the LFO and cutoff of an update, the response a voice's first note
// starts with, and how the filtered sample reaches the output.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include "filter_fixture.h"
#include "synth/exact_math/exact_math.h"
#include "voice_fixture.h"

namespace velvane {
namespace {

const float kTwoPiF = std::bit_cast<float>(0x40C90FDBu);  // 6.2831855, the LFO's wrap

bool SameCoefficients(const FilterUnderTest& x, const FilterUnderTest& y) {
    const FilterResponse& a = x.response;
    const FilterResponse& b = y.response;
    return std::bit_cast<uint32_t>(a.a1) == std::bit_cast<uint32_t>(b.a1) &&
           std::bit_cast<uint32_t>(a.a2) == std::bit_cast<uint32_t>(b.a2) &&
           std::bit_cast<uint32_t>(a.b0) == std::bit_cast<uint32_t>(b.b0) &&
           std::bit_cast<uint32_t>(a.b1) == std::bit_cast<uint32_t>(b.b1) &&
           std::bit_cast<uint32_t>(a.b2) == std::bit_cast<uint32_t>(b.b2) &&
           x.design.complement == y.design.complement;
}

FilterUnderTest Response(int32_t type, int32_t cutoff, int32_t resonance) {
    FilterUnderTest filter;
    filter.SetResponse(type, cutoff, resonance);
    return filter;
}

class FilterUpdateTest : public VoiceTest {
protected:
    // An update on the very next sample, with nothing but baseCutoff moving the cutoff.
    void UpdateNext(float baseCutoff) {
        HoldSounding();
        voice.filterCountdown = 0;
        voice.lfoPhase = 0.0f;
        voice.lfoSpeed = 0.0f;
        voice.envModAmount = 0.0f;
        voice.baseCutoff = baseCutoff;
    }
};

// Counting from the construction value 64, the first update falls on the 65th sounding
// sample and then on every 65th; each advances the LFO, whatever its amplitude.
TEST_F(FilterUpdateTest, UpdatesOnEvery65thSoundingSample) {
    settings.vcfLfoAmplitude = 0;
    settings.vcaSustain = 200;  // keep sounding
    StartNote();
    ASSERT_GT(voice.lfoSpeed, 0.0f);
    int32_t updates = 0;
    float phase = 0.0f;
    for (int32_t sample = 1; sample <= 65 * 4; ++sample) {
        RenderSamples(1);
        if (voice.lfoPhase != phase) {
            ++updates;
            phase = voice.lfoPhase;
            EXPECT_EQ(sample % 65, 0) << "update on sample " << sample;
            EXPECT_EQ(voice.filterCountdown, 64);
        } else {
            EXPECT_EQ(voice.filterCountdown, 64 - sample % 65) << sample;
        }
    }
    EXPECT_EQ(updates, 4);
}

// A voice that falls silent 30 sounding samples after an update gets its next update
// on the 35th sounding sample of its next note: the count stands still while it is
// silent.
TEST_F(FilterUpdateTest, CadenceRunsOnAcrossNotesAndStopsWhileSilent) {
    StartNote();
    RenderSamples(65);
    const float afterFirst = voice.lfoPhase;
    ASSERT_GT(afterFirst, 0.0f);
    RenderSamples(30);
    voice.NoteRelease();  // sustain 0: silent at once
    ASSERT_EQ(voice.ampEnvelope.stage, kIdle);

    const int16_t countdown = voice.filterCountdown;
    RenderSamples(200);
    EXPECT_EQ(voice.filterCountdown, countdown);
    EXPECT_EQ(voice.lfoPhase, afterFirst);
    for (const float sample : left) EXPECT_EQ(sample, 0.0f);

    StartNote(40);
    RenderSamples(34);
    EXPECT_EQ(voice.lfoPhase, afterFirst);
    RenderSamples(1);
    EXPECT_NE(voice.lfoPhase, afterFirst);
    EXPECT_EQ(voice.filterCountdown, 64);
}

struct CutoffCase {
    float v;
    int32_t cutoff;
};

// The cutoff index is v truncated toward zero, then limited to 1..240; type and
// resonance come from the settings at the moment of the update.
TEST_F(FilterUpdateTest, CutoffIsTruncatedAndLimited) {
    settings.vcfType = 0;
    settings.vcfResonance = 100;
    const CutoffCase cases[] = {{0.9f, 1},   {-3.7f, 1}, {240.99f, 240}, {250.0f, 240},
                                {60.7f, 60}, {1.0f, 1},  {-0.5f, 1},     {239.999f, 239}};
    for (const CutoffCase& c : cases) {
        UpdateNext(c.v);
        RenderSamples(1);
        EXPECT_TRUE(SameCoefficients(FilterOf(voice), Response(0, c.cutoff, 100))) << c.v;
        EXPECT_EQ(voice.filterCountdown, 64);
    }
    settings.vcfType = 5;
    settings.vcfResonance = 7;
    UpdateNext(100.0f);
    RenderSamples(1);
    EXPECT_TRUE(SameCoefficients(FilterOf(voice), Response(5, 100, 7)));
}

// v = sin(lfoPhase) * amplitude + envModAmount * filterEnvelope.level + baseCutoff, with the
// LFO phase after its advance and the filter-envelope level after this sample's step.
TEST_F(FilterUpdateTest, CutoffFollowsLfoAndFilterEnvelope) {
    settings.vcfType = 0;
    settings.vcfResonance = 50;
    UpdateNext(10.0f);
    voice.filterEnvelope.stage = kAttack;
    voice.Lane(kFilterLevelRow) = 0.0f;
    voice.filterEnvelope.rate = 0.5f;
    voice.envModAmount = 100.0f;
    RenderSamples(1);
    EXPECT_EQ(voice.Lane(kFilterLevelRow), 0.5f);
    EXPECT_TRUE(SameCoefficients(FilterOf(voice), Response(0, 60, 50)));

    settings.vcfLfoAmplitude = 100;
    UpdateNext(120.0f);
    voice.lfoPhase = 1.0f;
    voice.lfoSpeed = 0.5f;
    RenderSamples(1);
    EXPECT_EQ(voice.lfoPhase, 1.5f);
    EXPECT_TRUE(SameCoefficients(FilterOf(voice),
                                 Response(0, static_cast<int32_t>(ExactSin(1.5) * 100 + 120), 50)));
}

// s = lfoPhase + lfoSpeed in double; above 6.2831855 it loses 6.2831855 once.
TEST_F(FilterUpdateTest, LfoPhaseWraps) {
    UpdateNext(100.0f);
    voice.lfoPhase = 6.2f;
    voice.lfoSpeed = 0.1f;
    RenderSamples(1);
    const double s = static_cast<double>(6.2f) + static_cast<double>(0.1f);
    EXPECT_EQ(voice.lfoPhase, static_cast<float>(s - static_cast<double>(kTwoPiF)));
    EXPECT_NEAR(voice.lfoPhase, 0.0168143, 1e-7);

    UpdateNext(100.0f);
    voice.lfoPhase = 6.0f;
    voice.lfoSpeed =
        static_cast<float>(static_cast<double>(kTwoPiF) - 6.0);  // lands on the wrap, not above
    RenderSamples(1);
    EXPECT_EQ(voice.lfoPhase, static_cast<float>(6.0 + static_cast<double>(voice.lfoSpeed)));
}

// A voice's very first note designs the response that the update would give with LFO
// phase 0 and filter-envelope level 0, without touching the LFO or the countdown; later
// notes keep whatever response the voice has.
TEST_F(FilterUpdateTest, FirstNoteStartsWithADesignedResponse) {
    settings.vcfType = 2;
    settings.vcfCutoff = 0;  // limited to 1
    settings.vcfResonance = 200;
    StartNote();
    EXPECT_TRUE(SameCoefficients(FilterOf(voice), Response(2, 1, 200)));
    EXPECT_EQ(voice.lfoPhase, 0.0f);
    EXPECT_EQ(voice.filterCountdown, 64);

    settings.vcfType = 0;
    settings.vcfCutoff = 200;
    voice.NoteRelease();
    StartNote();
    EXPECT_TRUE(SameCoefficients(FilterOf(voice), Response(2, 1, 200)));
}

// Only a design that ran counts: a type that is no type leaves the coefficients at 0,
// and the next note start tries again.
TEST_F(FilterUpdateTest, FirstResponseWaitsForARealType) {
    settings.vcfType = 10;
    StartNote();
    EXPECT_TRUE(SameCoefficients(FilterOf(voice), FilterUnderTest()));
    settings.vcfType = 6;
    StartNote();
    EXPECT_TRUE(
        SameCoefficients(FilterOf(voice), Response(6, settings.vcfCutoff, settings.vcfResonance)));
}

// The output: a = the amp level after this sample's step, v = the filtered sample
// (input minus it for the complement types) rounded to float; a * v in double is added
// to what each buffer holds and rounded once; both channels get the same.
TEST_F(FilterUpdateTest, OutputIsAmpLevelTimesFilteredSampleAddedInDouble) {
    for (const int32_t type : {0, 1}) {
        HoldSounding();
        settings.osc1Table = tables.Table(kSawtooth);
        GiveFilter(voice, Response(type, 90, 150));
        voice.Lane(kX1Row) = 1234.5f;
        voice.Lane(kY1Row) = -321.25f;
        voice.Lane(kOsc1PhaseRow) = 300.0f;  // an even whole phase reads its own entry: -11584
        voice.Lane(kOsc1GainRow) = 0.3f;
        voice.Lane(kAmpLevelRow) = 0.7f;
        const auto input = static_cast<float>(-11584.0 * static_cast<double>(0.3f));
        FilterUnderTest copy = FilterOf(voice);
        const double filtered = copy.Process(input);
        const auto v = static_cast<float>(type == 1 ? input - filtered : filtered);
        const double product = 0.7f * static_cast<double>(v);

        const float before = 0.1f;
        left.assign(1, before);
        right.assign(1, before);
        AddSamples(1);
        EXPECT_EQ(voice.Lane(kX1Row), input);
        EXPECT_EQ(left[0], static_cast<float>(before + product)) << type;
        EXPECT_EQ(std::bit_cast<uint32_t>(left[0]), std::bit_cast<uint32_t>(right[0])) << type;
    }
}

}  // namespace
}  // namespace velvane
