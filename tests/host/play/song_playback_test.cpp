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
    SongPlayback from(song_, {options_, false, 8, std::nullopt, std::nullopt, std::nullopt},
                      nullptr);
    std::vector<float> left(200), right(200), samples;
    while (const int32_t count = from.RenderNext(left.data(), right.data())) {
        for (int32_t i = 0; i < count; ++i) {
            samples.push_back(left[static_cast<size_t>(i)] * (1.0f / machines::kFullScale));
            samples.push_back(right[static_cast<size_t>(i)] * (1.0f / machines::kFullScale));
        }
    }
    EXPECT_EQ(samples, RenderedFrom(song_.RowStart(8)));

    SongPlayback looping(song_, {options_, true, 0, std::nullopt, std::nullopt, std::nullopt},
                         nullptr);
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
    SongPlayback playback(song_, {options_, false, 0, std::nullopt, std::nullopt, std::nullopt},
                          nullptr);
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

// Every sample RenderNext gives until it gives none, left channel only, or at most limit.
std::vector<float> LeftUntilTheEnd(SongPlayback& playback, size_t limit = SIZE_MAX) {
    std::vector<float> left(200), right(200), samples;
    while (samples.size() < limit) {
        const int32_t count = playback.RenderNext(left.data(), right.data());
        if (count == 0) break;
        samples.insert(samples.end(), left.begin(), left.begin() + count);
    }
    return samples;
}

// Rows 3 to 10 (the second half of step 1 and the first of step 2), looped: each pass is
// what render writes there, the tail never heard; without a loop they play once.
TEST_F(SongPlaybackTest, ARangeOfRowsLoopsAndWithoutALoopPlaysOnce) {
    SongPlayback::Options range{options_, true, 3, std::nullopt, 11, std::nullopt};
    SongPlayback looping(song_, range, nullptr);
    const int64_t from = song_.RowStart(3), to = song_.RowStart(11);
    EXPECT_EQ(looping.LoopStartSample(), from);
    const size_t pass = static_cast<size_t>(to - from);
    const std::vector<float> heard = LeftUntilTheEnd(looping, 3 * pass);
    ASSERT_EQ(heard.size(), 3 * pass);
    std::vector<float> expected;
    const std::vector<float> all = RenderedFrom(0);
    for (int64_t frame = from; frame < to; ++frame) {
        expected.push_back(all[static_cast<size_t>(2 * frame)] * machines::kFullScale);
    }
    for (size_t p = 0; p < 3; ++p) {
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), heard.begin() + p * pass))
            << "pass " << p;
    }

    range.loop = false;
    SongPlayback once(song_, range, nullptr);
    EXPECT_EQ(LeftUntilTheEnd(once), expected);
}

// --seconds counts what was played: across loops, from wherever playback started.
TEST_F(SongPlaybackTest, ALimitOfSamplesPlayedEndsPlaybackAcrossLoops) {
    const int64_t length = song_.LengthSamples();
    const int64_t limit = length * 5 / 2 + 37;  // two passes and a half, mid-call
    SongPlayback looping(song_, {options_, true, 8, std::nullopt, std::nullopt, limit}, nullptr);
    EXPECT_EQ(static_cast<int64_t>(LeftUntilTheEnd(looping).size()), limit);
    SongPlayback once(song_, {options_, false, 8, std::nullopt, std::nullopt, 1000}, nullptr);
    EXPECT_EQ(LeftUntilTheEnd(once).size(), 1000u);
}

}  // namespace
}  // namespace host::play
