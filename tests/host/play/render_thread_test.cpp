// The render thread, with the audio callback's part played by a thread of the test:
// the frames the callback takes are render's samples, also after a seek (rendered from
// the song's start, so equal to render from there), and the recorder is handed exactly
// what the callback took.
#include "host/play/render_thread.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "host/play/output_state.h"
#include "host/play/song_playback.h"
#include "play_test_support.h"

namespace host::play {
namespace {

constexpr int kBlockOfCallback = 333;  // frames per callback, unrelated to the song's blocks

class RenderThreadTest : public testing::TwoStepsTest {
protected:
    // Takes what the callback would until the song is over, calling during(frames
    // taken so far) after each callback.
    std::vector<float> Drain(FrameRing& ring, OutputState& state,
                             const std::function<void(size_t)>& during = {}) {
        std::vector<float> taken;
        std::vector<float> buffer(kBlockOfCallback * 2);
        while (!(state.finished.load() && ring.ConsumedFrames() == ring.WrittenFrames())) {
            const size_t got = FillFromRing(ring, state, buffer.data(), kBlockOfCallback);
            taken.insert(taken.end(), buffer.begin(), buffer.begin() + 2 * got);
            if (during) during(taken.size() / 2);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return taken;
    }
};

// What a recorder is handed: the frames played, in the device's scale.
class Heard {
public:
    Recorder Recording() {
        return [this](const float* left, const float* right, int32_t count) {
            for (int32_t i = 0; i < count; ++i) {
                frames_.push_back(left[i] * (1.0f / machines::kFullScale));
                frames_.push_back(right[i] * (1.0f / machines::kFullScale));
            }
        };
    }
    const std::vector<float>& Frames() const { return frames_; }

private:
    std::vector<float> frames_;
};

TEST_F(RenderThreadTest, TheCallbackTakesRendersSamplesAndTheRecorderHearsThem) {
    SongPlayback playback(song_, {options_, false, 0, std::nullopt, std::nullopt, std::nullopt},
                          nullptr);
    FrameRing ring(2048);
    OutputState state;
    Heard heard;
    RenderThread renderer(playback, ring, state, {1024, 44100.0, 1.0, {}}, nullptr, {},
                          heard.Recording());
    renderer.Start();
    const std::vector<float> taken = Drain(ring, state);
    renderer.Stop();
    EXPECT_EQ(taken, RenderedFrom(0));
    EXPECT_EQ(heard.Frames(), taken);
    EXPECT_EQ(renderer.Failure(), nullptr);
}

TEST_F(RenderThreadTest, AfterASeekTheCallbackTakesRenderFromThatRowAndTheRecorderNoMore) {
    SongPlayback playback(song_, {options_, false, 0, std::nullopt, std::nullopt, std::nullopt},
                          nullptr);
    FrameRing ring(2048);
    OutputState state;
    Heard heard;
    RenderThread renderer(playback, ring, state, {1024, 44100.0, 1.0, {}}, nullptr, {},
                          heard.Recording());
    const int64_t step1 = playback.StepStartRow(1);
    ASSERT_EQ(step1, 8);
    renderer.Start();
    bool asked = false;
    const std::vector<float> taken = Drain(ring, state, [&](size_t frames) {
        if (asked || frames <= 3000) return;
        // Time for the ring to fill up: its frames are the ones the seek skips.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        renderer.RequestSeek(step1);
        asked = true;
    });
    renderer.Stop();
    const std::vector<float> expected = RenderedFrom(song_.RowStart(step1));
    ASSERT_GE(taken.size(), expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), taken.end() - expected.size()));
    // What came before the seek was the song's start, cut short.
    EXPECT_LT(taken.size() - expected.size(), static_cast<size_t>(2 * song_.RowStart(step1)));
    // The frames rendered ahead of the old position and skipped are not in the recording.
    const auto differ =
        std::mismatch(taken.begin(), taken.end(), heard.Frames().begin(), heard.Frames().end());
    EXPECT_EQ(heard.Frames(), taken)
        << "first difference at sample " << differ.first - taken.begin();
}

// Stopped in the middle, the recorder has what was played and not what the ring held.
TEST_F(RenderThreadTest, StoppedEarlyTheRecorderHasWhatWasPlayed) {
    SongPlayback playback(song_, {options_, false, 0, std::nullopt, std::nullopt, std::nullopt},
                          nullptr);
    FrameRing ring(8192);
    OutputState state;
    Heard heard;
    RenderThread renderer(playback, ring, state, {4096, 44100.0, 1.0, {}}, nullptr, {},
                          heard.Recording());
    renderer.Start();
    std::vector<float> buffer(kBlockOfCallback * 2), taken;
    for (int call = 0; call < 10; ++call) {
        const size_t got = FillFromRing(ring, state, buffer.data(), kBlockOfCallback);
        taken.insert(taken.end(), buffer.begin(), buffer.begin() + 2 * got);
    }
    renderer.Stop();
    EXPECT_GT(ring.WrittenFrames(), ring.ConsumedFrames());
    EXPECT_EQ(heard.Frames(), taken);
}

}  // namespace
}  // namespace host::play
