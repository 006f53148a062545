// The song as the player renders it: started at a row it plays what render writes from
// there; looping, it plays the song again without the tail; the display finds step and
// row.
#include "host/play/song_playback.h"

#include <gtest/gtest.h>

#include "play_test_support.h"

namespace host::play {
namespace {

using SongPlaybackTest = testing::TwoStepsTest;

TEST_F(SongPlaybackTest, PlaybackStartsAtARowAndLoopsWithoutTheTail) {
    SongPlayback from(song_, {options_, false, 8, std::nullopt}, nullptr);
    std::vector<float> left(200), right(200), samples;
    while (const int32_t count = from.RenderNext(left.data(), right.data())) {
        for (int32_t i = 0; i < count; ++i) {
            samples.push_back(left[static_cast<size_t>(i)] * (1.0f / machines::kFullScale));
            samples.push_back(right[static_cast<size_t>(i)] * (1.0f / machines::kFullScale));
        }
    }
    EXPECT_EQ(samples, RenderedFrom(song_.RowStart(8)));

    SongPlayback looping(song_, {options_, true, 0, std::nullopt}, nullptr);
    const int64_t length = song_.LengthSamples();
    std::vector<float> first, second;
    while (looping.Generation() == 1) {
        const int32_t count = looping.RenderNext(left.data(), right.data());
        (looping.Generation() == 1 ? first : second)
            .insert(looping.Generation() == 1 ? first.end() : second.end(), left.begin(),
                    left.begin() + count);
    }
    EXPECT_EQ(static_cast<int64_t>(first.size()), length);
    while (static_cast<int64_t>(second.size()) < length) {
        const int32_t count = looping.RenderNext(left.data(), right.data());
        second.insert(second.end(), left.begin(), left.begin() + count);
    }
    EXPECT_EQ(first, second);
}

TEST_F(SongPlaybackTest, TheDisplayFindsStepAndRow) {
    SongPlayback playback(song_, {options_, false, 0, std::nullopt}, nullptr);
    struct Case {
        int64_t sample;
        int64_t step, row;
        std::vector<std::string> patterns;
    };
    const int64_t row = song_.RowStart(1);  // 4410 samples
    for (const Case& c :
         {Case{0, 0, 0, {"bass-a", "arp-a"}}, Case{row - 1, 0, 0, {"bass-a", "arp-a"}},
          Case{row, 0, 1, {"bass-a", "arp-a"}}, Case{8 * row, 1, 0, {"bass-a", "keys-b"}},
          Case{16 * row + 100, 1, 7, {"bass-a", "keys-b"}}}) {
        const SongPlace place = playback.PlaceAt(c.sample);
        EXPECT_EQ(place.step, c.step) << c.sample;
        EXPECT_EQ(place.rowInStep, c.row) << c.sample;
        EXPECT_EQ(place.stepRows, 8) << c.sample;
        EXPECT_EQ(place.patterns, c.patterns) << c.sample;
    }
}

}  // namespace
}  // namespace host::play
