// The recording's tap: each kept frame is handed on once the callback has taken the
// ring past it (in proportion when the device runs at another rate), in order, minus
// what a seek left unheard; it never holds more than its capacity.
#include "host/play/recording_tap.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <utility>
#include <vector>

namespace host::play {
namespace {

// Frame n carries n on the left and -n on the right.
class Frames {
public:
    Recorder Recording() {
        return [this](const float* left, const float* right, int32_t count) {
            for (int32_t i = 0; i < count; ++i) {
                EXPECT_EQ(right[i], -left[i]);
                heard_.push_back(left[i]);
            }
        };
    }
    void Keep(RecordingTap& tap, size_t frames) {
        std::vector<float> left, right;
        for (size_t i = 0; i < frames; ++i) {
            left.push_back(next_);
            right.push_back(-next_);
            ++next_;
        }
        tap.Keep(left.data(), right.data(), frames);
    }
    // The frames heard since the last call.
    std::vector<float> Take() { return std::exchange(heard_, {}); }

private:
    float next_ = 0.0f;
    std::vector<float> heard_;
};

TEST(RecordingTap, HandsOnWhatWasPlayedInOrderWithoutTheUnheard) {
    Frames frames;
    RecordingTap tap(frames.Recording(), 16);
    ASSERT_TRUE(tap.Records());
    // At the songs' rate: frames 0 to 3 are played by ring positions 1 to 4.
    frames.Keep(tap, 4);
    tap.Sent(0, 4);
    tap.Deliver(0, {});
    EXPECT_EQ(frames.Take(), std::vector<float>{});
    tap.Deliver(2, {});
    EXPECT_EQ(frames.Take(), (std::vector<float>{0, 1}));
    tap.Deliver(4, {});
    EXPECT_EQ(frames.Take(), (std::vector<float>{2, 3}));

    // Resampled, four frames become six from ring position 4 on: played by 5, 7, 8, 10.
    frames.Keep(tap, 4);
    tap.Sent(4, 6);
    tap.Deliver(7, {});
    EXPECT_EQ(frames.Take(), (std::vector<float>{4, 5}));
    // A seek discarded ring frames played by 8 to 12: frame 6 and 7 go unheard.
    frames.Keep(tap, 2);
    tap.Sent(12, 2);
    tap.Deliver(14, UnheardFrames{7, 12});
    EXPECT_EQ(frames.Take(), (std::vector<float>{8, 9}));
}

TEST(RecordingTap, WithoutARecorderOrBeyondItsCapacity) {
    EXPECT_FALSE(RecordingTap({}, 16).Records());
    Frames frames;
    RecordingTap tap(frames.Recording(), 4);
    frames.Keep(tap, 3);
    EXPECT_THROW(frames.Keep(tap, 2), std::logic_error);
}

}  // namespace
}  // namespace host::play
