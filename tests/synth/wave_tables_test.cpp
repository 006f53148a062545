// The five wavetables: every entry of every table, and the listed values that pin
// down truncation in the sine and the shape of each tail.

#include "synth/wave_tables.h"
#include "synth/exact_math/exact_math.h"

#include <gtest/gtest.h>

#include <cmath>

namespace velvane {
namespace {

class WaveTablesTest : public testing::Test {
protected:
    int32_t Entry(Wave wave, int32_t i) const { return tables->Table(wave)[i]; }

    const WaveTables* tables = &SharedWaveTables();
};

struct ListedEntry {
    Wave wave;
    int32_t index;
    int32_t value;
};

TEST_F(WaveTablesTest, ListedEntries) {
    const ListedEntry cases[] = {
        // Sine: truncated, not rounded (entry 2 would round to 101).
        {kSine, 0, 0},
        {kSine, 1, 50},
        {kSine, 2, 100},
        {kSine, 256, 11585},
        {kSine, 341, 14180},
        {kSine, 512, 16384},
        {kSine, 1024, 0},
        {kSine, 1025, -50},
        {kSine, 1536, -16384},
        {kSine, 2046, -100},
        {kSine, 2047, -50},
        {kSine, 2048, 0},
        {kSine, 2099, 2553},
        // Sawtooth: the tail starts the ramp again.
        {kSawtooth, 0, -16384},
        {kSawtooth, 1024, 0},
        {kSawtooth, 2047, 16368},
        {kSawtooth, 2048, -16384},
        {kSawtooth, 2099, -15568},
        // Square.
        {kSquare, 0, -16384},
        {kSquare, 1023, -16384},
        {kSquare, 1024, 16384},
        {kSquare, 2047, 16384},
        {kSquare, 2048, 16384},
        {kSquare, 2099, 16384},
        // Triangle: the falling slope runs on through the tail, below full scale.
        {kTriangle, 0, -16384},
        {kTriangle, 512, 0},
        {kTriangle, 1023, 16352},
        {kTriangle, 1024, 16384},
        {kTriangle, 1536, 0},
        {kTriangle, 2047, -16352},
        {kTriangle, 2048, -16384},
        {kTriangle, 2099, -18016},
        // Pulse ("Random"): no random values anywhere.
        {kPulse, 0, 16384},
        {kPulse, 31, 16384},
        {kPulse, 32, 0},
        {kPulse, 2047, 0},
        {kPulse, 2048, 0},
        {kPulse, 2079, 0},
        {kPulse, 2099, 0},
    };
    for (const ListedEntry& c : cases)
        EXPECT_EQ(Entry(c.wave, c.index), c.value) << "wave " << c.wave << " entry " << c.index;
}

// Every entry from the defining rule of its table. The sine uses the double nearest
// pi/1024 and truncates toward zero.
TEST_F(WaveTablesTest, EveryEntryFollowsItsRule) {
    const double kPiOver1024 = 0.0030679615757712823;
    for (int32_t i = 0; i < kTableLength; ++i) {
        const auto sine = static_cast<int32_t>(16384.0 * ExactSin(i * kPiOver1024));
        const int32_t saw = i < kCycleLength ? (i - 1024) * 16 : -16384 + 16 * (i - kCycleLength);
        const int32_t square = i < 1024 ? -16384 : 16384;
        const int32_t triangle = i < 1024 ? (i - 512) * 32 : (1536 - i) * 32;
        const int32_t pulse = i < 32 ? 16384 : 0;
        ASSERT_EQ(Entry(kSine, i), sine) << i;
        ASSERT_EQ(Entry(kSawtooth, i), saw) << i;
        ASSERT_EQ(Entry(kSquare, i), square) << i;
        ASSERT_EQ(Entry(kTriangle, i), triangle) << i;
        ASSERT_EQ(Entry(kPulse, i), pulse) << i;
    }
}

TEST_F(WaveTablesTest, TablesLieOneAfterAnotherAndWaveNumbersAreLimited) {
    for (int32_t w = 0; w < kWaveCount; ++w)
        EXPECT_EQ(tables->Table(w), tables->entries + w * kTableLength) << w;
    EXPECT_EQ(tables->Table(-1), tables->Table(kSine));
    EXPECT_EQ(tables->Table(5), tables->Table(kPulse));
    EXPECT_EQ(tables->Table(INT32_MIN), tables->Table(kSine));
    EXPECT_EQ(tables->Table(INT32_MAX), tables->Table(kPulse));
}

}  // namespace
}  // namespace velvane
