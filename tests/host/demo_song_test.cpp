// The demo song: it reads, it sounds, it stays within full scale, and two renders
// agree to the bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>

#include "host/song/sequencer.h"
#include "host/song/song_parser.h"

namespace host {
namespace {

constexpr int64_t kTail = 2 * kSampleRate;

// Builds its own Sequencer on each call, so a second render takes over no playback position from
// the first. The channels are interleaved: frame n sits at 2n (left) and 2n + 1 (right).
std::vector<float> RenderDemo(const Song& song) {
    Sequencer sequencer(song, PlaybackOptions{kTail, std::nullopt, std::nullopt});
    std::vector<float> left(static_cast<size_t>(song.blockSize)), right(left);
    std::vector<float> mix;
    mix.reserve(static_cast<size_t>(2 * sequencer.TotalSamples()));
    while (const int32_t count = sequencer.RenderNext(left.data(), right.data())) {
        for (int32_t i = 0; i < count; ++i) {
            mix.push_back(left[static_cast<size_t>(i)]);
            mix.push_back(right[static_cast<size_t>(i)]);
        }
    }
    return mix;
}

TEST(DemoSong, SoundsWithinFullScaleAndRendersTheSameEveryTime) {
    PluginCatalog catalog(PluginFolders({MACHINES_PLUGIN_DIR}));
    const Song song = LoadSong(MACHINES_SOURCE_DIR "/examples/demo.song", catalog, ReadNamedValues);
    const double seconds = static_cast<double>(song.LengthSamples()) / kSampleRate;
    EXPECT_GE(seconds, 20.0);
    EXPECT_LE(seconds, 40.0);
    EXPECT_TRUE(std::any_of(song.machines.begin(), song.machines.end(),
                            [](const SongMachine& m) { return m.libraryName == "Ostrel"; }));

    const std::vector<float> first = RenderDemo(song);
    // Must stop the test on a mismatch, because the loop over seconds below takes its bounds from
    // the song's length, not from first.size(), and would read past a shorter mix.
    ASSERT_EQ(first.size(), static_cast<size_t>(2 * (song.LengthSamples() + kTail)));
    double peak = 0.0, energy = 0.0;
    for (const float sample : first) {
        ASSERT_TRUE(std::isfinite(sample));
        const double value = sample / 32768.0;
        peak = std::max(peak, std::fabs(value));
        energy += value * value;
    }
    const double rms = std::sqrt(energy / static_cast<double>(first.size()));
    EXPECT_GT(rms, 0.02) << "the demo is heard";
    EXPECT_LT(peak, 1.0) << "the demo does not clip";

    // Every second of the song carries sound: no stretch of silence by mistake.
    const size_t second = 2 * static_cast<size_t>(kSampleRate);
    // Covers whole seconds of the song proper: for a song of 20.5 seconds these are seconds 0 to
    // 19, so neither the last half second nor the tail has to sound.
    for (size_t start = 0; start + second <= 2 * static_cast<size_t>(song.LengthSamples());
         start += second) {
        const auto begin = first.begin() + static_cast<std::ptrdiff_t>(start);
        // The comparison goes by magnitude, but max_element yields the sample itself, which may be
        // negative: -900 beats 500, and the outer abs makes it 900.
        const float loudest = std::abs(
            *std::max_element(begin, begin + static_cast<std::ptrdiff_t>(second),
                              [](float a, float b) { return std::fabs(a) < std::fabs(b); }));
        EXPECT_GT(loudest / 32768.0, 0.01) << "second " << start / second;
    }

    const std::vector<float> secondRender = RenderDemo(song);
    ASSERT_EQ(secondRender.size(), first.size());
    // Comparing bits is stricter than ==, which takes 0.0f and -0.0f for equal. This form of
    // std::equal trusts the second range to be long enough, hence the size check before it.
    EXPECT_TRUE(std::equal(first.begin(), first.end(), secondRender.begin(), [](float a, float b) {
        return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b);
    })) << "two renders differ";
}

}  // namespace
}  // namespace host
