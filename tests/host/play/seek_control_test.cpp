// Seeks as the render thread takes them up: a seek discards what the ring holds and the
// next waits until the callback has stepped past those frames; the frames it stepped
// over are the unheard ones, and a callback that had already played them skipped none.
#include "host/play/seek_control.h"

#include <gtest/gtest.h>

#include <vector>

namespace host::play {
namespace {

void WriteFrames(FrameRing& ring, size_t frames) {
    const std::vector<float> silence(frames * FrameRing::kChannels, 0.0f);
    ring.Write(silence.data(), frames);
}

size_t ReadFrames(FrameRing& ring, size_t frames) {
    std::vector<float> buffer(frames * FrameRing::kChannels);
    return ring.Read(buffer.data(), frames);
}

TEST(SeekControl, ASeekDiscardsTheRingAndTheNextWaitsUntilTheCallbackSteppedPast) {
    FrameRing ring(16);
    OutputState state;
    SeekControl seek;
    EXPECT_FALSE(seek.Due(ring));
    EXPECT_EQ(seek.Take(ring, state), -1);
    EXPECT_FALSE(state.seeking.load());

    WriteFrames(ring, 8);
    ASSERT_EQ(ReadFrames(ring, 3), 3u);
    seek.Request(9);
    seek.Request(5);  // the latest request wins
    ASSERT_TRUE(seek.Due(ring));
    EXPECT_EQ(seek.Take(ring, state), 5);
    EXPECT_TRUE(state.seeking.load());
    EXPECT_FALSE(seek.Settled(ring));
    EXPECT_FALSE(seek.Unheard(ring, ring.ConsumedFrames()).Contains(4)) << "not yet stepped past";

    WriteFrames(ring, 4);  // rendered from the new row
    seek.Request(2);
    EXPECT_FALSE(seek.Due(ring));
    ASSERT_EQ(ReadFrames(ring, 2), 2u);  // steps over frames 3 to 7, then plays two new ones
    EXPECT_TRUE(seek.Settled(ring));
    EXPECT_TRUE(seek.Due(ring));
    const UnheardFrames unheard = seek.Unheard(ring, ring.ConsumedFrames());
    // By the ring position at which each was played: frames 3 to 7 are played by 4 to 8.
    for (const uint64_t playedBy : {3u, 9u, 10u}) EXPECT_FALSE(unheard.Contains(playedBy));
    for (const uint64_t playedBy : {4u, 6u, 8u}) EXPECT_TRUE(unheard.Contains(playedBy));
}

TEST(SeekControl, ACallbackThatPlayedTheDiscardedFramesSkippedNone) {
    FrameRing ring(16);
    OutputState state;
    SeekControl seek;
    WriteFrames(ring, 8);
    ASSERT_EQ(ReadFrames(ring, 8), 8u);
    seek.Request(1);
    ASSERT_EQ(seek.Take(ring, state), 1);
    EXPECT_EQ(ReadFrames(ring, 4), 0u);
    EXPECT_TRUE(seek.Settled(ring));
    const UnheardFrames unheard = seek.Unheard(ring, ring.ConsumedFrames());
    for (uint64_t playedBy = 0; playedBy <= 8; ++playedBy) {
        EXPECT_FALSE(unheard.Contains(playedBy)) << playedBy;
    }
}

}  // namespace
}  // namespace host::play
