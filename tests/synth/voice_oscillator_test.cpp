// The oscillators of one voice: the table index rule, the read before the advance, the
// mix, the phase advance with and without vibrato, wrap, hard sync, and phases that
// leave the table.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "voice_fixture.h"

namespace velvane {
namespace {

struct IndexCase {
    float phase;
    int32_t index;
};

// (phase - 0.5) rounded half to even: an odd whole phase reads the entry below it.
TEST(TableIndexTest, RoundsHalfToEvenBelowThePhase) {
    const IndexCase cases[] = {
        {0.0f, 0},       {0.25f, 0},
        {0.5f, 0},       {1.0f, 0},
        {1.5f, 1},       {2.0f, 2},
        {2.9999f, 2},    {3.0f, 2},
        {3.0001f, 3},    {2047.75f, 2047},
        {4.0f, 4},       {5.0f, 4},
        {2047.0f, 2046}, {std::nextafter(2048.0f, 0.0f), 2047},
    };
    for (const IndexCase& c : cases) EXPECT_EQ(SynthVoice::TableIndex(c.phase), c.index) << c.phase;
}

class OscillatorTest : public VoiceTest {
protected:
    void SetUp() override {
        HoldSounding();
        settings.osc1Table = tables.Table(kSawtooth);
        settings.osc2Table = tables.Table(kTriangle);
        settings.osc2Sync = 0;
    }

    void OneSample() { RenderSamples(1); }
};

// Both reads use the phases the previous sample left, and each oscillator reads its
// own table.
TEST_F(OscillatorTest, ReadsTheEntryOfThePhaseBeforeTheAdvance) {
    const IndexCase cases[] = {{0.5f, 0}, {1.0f, 0},    {1.5f, 1},
                               {3.0f, 2}, {3.0001f, 3}, {2047.75f, 2047}};
    for (const IndexCase& c : cases) {
        voice.Lane(kOsc1PhaseRow) = c.phase;
        voice.Lane(kOsc1SpeedRow) = 0.75f;
        voice.Lane(kOsc2PhaseRow) = 0.0f;
        voice.Lane(kOsc2SpeedRow) = 0.0f;
        OneSample();
        EXPECT_EQ(voice.Lane(kX1Row), static_cast<float>((c.index - 1024) * 16)) << c.phase;
    }
    voice.Lane(kOsc1GainRow) = 0.0f;
    voice.Lane(kOsc2GainRow) = 1.0f;
    voice.Lane(kOsc2PhaseRow) = 3.0f;
    OneSample();
    EXPECT_EQ(voice.Lane(kX1Row), static_cast<float>((2 - 512) * 32));
}

// w1 * gain1 + w2 * gain2 in double, rounded once.
TEST_F(OscillatorTest, MixesInDoubleAndRoundsOnce) {
    voice.Lane(kOsc1GainRow) = 0.2343749f;
    voice.Lane(kOsc2GainRow) = 0.7654321f;
    voice.Lane(kOsc1PhaseRow) = 100.0f;  // sawtooth entry 100: -14784
    voice.Lane(kOsc2PhaseRow) = 700.0f;  // triangle entry 700: 6016
    const double w1 = -14784.0;
    const double w2 = 6016.0;
    const auto expected =
        static_cast<float>(w1 * voice.Lane(kOsc1GainRow) + w2 * voice.Lane(kOsc2GainRow));
    // The case tells the two roundings apart: single-precision steps give another float.
    ASSERT_NE(expected, static_cast<float>(-14784.0f * voice.Lane(kOsc1GainRow)) +
                            static_cast<float>(6016.0f * voice.Lane(kOsc2GainRow)));
    OneSample();
    EXPECT_EQ(voice.Lane(kX1Row), expected);
}

TEST_F(OscillatorTest, AdvancesBySpeedAloneWhileVibratoIsOff) {
    voice.Lane(kOsc1PhaseRow) = 10.25f;
    voice.Lane(kOsc1SpeedRow) = 11.3137083f;
    voice.Lane(kOsc2PhaseRow) = 20.5f;
    voice.Lane(kOsc2SpeedRow) = 11.3826647f;
    // A vibrato that has moved its offset, then a command that switches it off.
    voice.vibrato.on = true;
    voice.Lane(kVibratoRow) = 100.0f;
    voice.SetCommand(0, 0);
    OneSample();
    EXPECT_EQ(voice.Lane(kOsc1PhaseRow),
              static_cast<float>(10.25 + static_cast<double>(11.3137083f)));
    EXPECT_EQ(voice.Lane(kOsc2PhaseRow),
              static_cast<float>(20.5 + static_cast<double>(11.3826647f)));
}

// Oscillator 1 adds (speed + phase) + offset, oscillator 2 (speed + offset) + phase.
// With speed 1, offset -1 and a phase of 2^-60 the order shows: 1 + 2^-60 is 1 in
// double, so oscillator 1 ends at 0 while oscillator 2 keeps 2^-60.
TEST_F(OscillatorTest, VibratoAdditionsFollowTheirOrder) {
    const float tiny = std::ldexp(1.0f, -60);
    voice.vibrato.on = true;
    voice.Lane(kVibratoRow) = -1.0f;
    voice.Lane(kOsc1SpeedRow) = 1.0f;
    voice.Lane(kOsc2SpeedRow) = 1.0f;
    voice.Lane(kOsc1PhaseRow) = tiny;
    voice.Lane(kOsc2PhaseRow) = tiny;
    OneSample();
    EXPECT_EQ(voice.Lane(kOsc1PhaseRow), 0.0f);
    EXPECT_EQ(voice.Lane(kOsc2PhaseRow), tiny);
}

TEST_F(OscillatorTest, WrapsOncePast2048) {
    voice.Lane(kOsc1PhaseRow) = 2047.5f;
    voice.Lane(kOsc1SpeedRow) = 1.0f;
    voice.Lane(kOsc2PhaseRow) = 2047.0f;
    voice.Lane(kOsc2SpeedRow) = 3.0f;
    OneSample();
    EXPECT_EQ(voice.Lane(kOsc1PhaseRow), 0.5f);
    EXPECT_EQ(voice.Lane(kOsc2PhaseRow), 2.0f);  // no sync: on its own
}

TEST_F(OscillatorTest, HardSyncHandsOscillator2TheReducedPhaseWhenOscillator1Wraps) {
    settings.osc2Sync = 1;
    voice.Lane(kOsc1PhaseRow) = 2047.5f;
    voice.Lane(kOsc1SpeedRow) = 1.0f;
    voice.Lane(kOsc2PhaseRow) = 100.0f;
    voice.Lane(kOsc2SpeedRow) = 3.0f;
    OneSample();
    EXPECT_EQ(voice.Lane(kOsc1PhaseRow), 0.5f);
    EXPECT_EQ(voice.Lane(kOsc2PhaseRow), 0.5f);

    // No wrap of oscillator 1, no sync: oscillator 2 advances and wraps by itself.
    voice.Lane(kOsc1PhaseRow) = 10.0f;
    voice.Lane(kOsc2PhaseRow) = 2046.0f;
    OneSample();
    EXPECT_EQ(voice.Lane(kOsc1PhaseRow), 11.0f);
    EXPECT_EQ(voice.Lane(kOsc2PhaseRow), 1.0f);
}

// The wrap looks at the stored float: a double sum just below 2048 that rounds to 2048
// wraps to 0.
TEST_F(OscillatorTest, WrapTestsTheRoundedPhase) {
    voice.Lane(kOsc1PhaseRow) = std::nextafter(2048.0f, 0.0f);  // 2048 - 2^-13
    voice.Lane(kOsc1SpeedRow) = 3.0f * std::ldexp(1.0f, -15);
    ASSERT_LT(static_cast<double>(voice.Lane(kOsc1PhaseRow)) + voice.Lane(kOsc1SpeedRow), 2048.0);
    OneSample();
    EXPECT_EQ(voice.Lane(kOsc1PhaseRow), 0.0f);
}

struct OutOfRangeCase {
    const char* what;
    float phase;
    float speed;
    float expected;
};

// A phase that one wrap cannot bring back into the table is reduced modulo 2048 (and
// a non-finite one restarts at 0), so no read ever leaves the table.
TEST_F(OscillatorTest, PhasesOutsideTheTableComeBackIntoIt) {
    const float inf = std::numeric_limits<float>::infinity();
    const OutOfRangeCase cases[] = {
        {"two cycles in one sample", 0.0f, 5000.0f, 904.0f},  // 5000 - 2048 = 2952, then 904
        {"below 0", 2.0f, -9.0f, 2041.0f},
        {"many cycles below 0", 0.0f, -5000.0f, 1144.0f},  // -5000 + 3 * 2048
        {"just below 0 rounds to 2048", 0.0f, -1e-10f, 0.0f},
        {"infinite", 0.0f, inf, 0.0f},
        {"minus infinite", 0.0f, -inf, 0.0f},
        {"not a number", 0.0f, std::numeric_limits<float>::quiet_NaN(), 0.0f},
    };
    for (const OutOfRangeCase& c : cases) {
        voice.Lane(kOsc1PhaseRow) = c.phase;
        voice.Lane(kOsc1SpeedRow) = c.speed;
        voice.Lane(kOsc2PhaseRow) = c.phase;
        voice.Lane(kOsc2SpeedRow) = c.speed;
        OneSample();
        EXPECT_EQ(voice.Lane(kOsc1PhaseRow), c.expected) << c.what;
        EXPECT_EQ(voice.Lane(kOsc2PhaseRow), c.expected) << c.what;
        OneSample();  // the next read comes from inside the table
        EXPECT_TRUE(std::isfinite(voice.Lane(kX1Row))) << c.what;
    }
}

}  // namespace
}  // namespace velvane
