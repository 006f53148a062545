// The ring between the render thread and the audio callback: every frame arrives once
// and in order across the wrap, whatever the portions on either side; discarded frames
// are skipped; and a producer and a consumer on two threads (also under
// ThreadSanitizer) never see a torn or reordered frame.
#include "host/play/frame_ring.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

namespace host::play {
namespace {

// Frame n carries n on the left and -n on the right.
void WriteCounting(FrameRing& ring, uint64_t& next, size_t frames) {
    std::vector<float> samples(frames * 2);
    for (size_t i = 0; i < frames; ++i, ++next) {
        samples[2 * i] = static_cast<float>(next);
        samples[2 * i + 1] = -static_cast<float>(next);
    }
    ring.Write(samples.data(), frames);
}

struct Portions {
    size_t write;
    size_t read;
};

class FrameRingPortions : public ::testing::TestWithParam<Portions> {};

TEST_P(FrameRingPortions, DeliverEveryFrameOnceAndInOrderAcrossTheWrap) {
    FrameRing ring(50);  // 64 frames
    ASSERT_EQ(ring.CapacityFrames(), 64u);
    uint64_t written = 0;
    uint64_t expected = 0;
    std::vector<float> out(GetParam().read * 2);
    while (expected < 1000) {
        if (ring.FreeFrames() >= GetParam().write) WriteCounting(ring, written, GetParam().write);
        const size_t got = ring.Read(out.data(), GetParam().read);
        for (size_t i = 0; i < got; ++i, ++expected) {
            ASSERT_EQ(out[2 * i], static_cast<float>(expected));
            ASSERT_EQ(out[2 * i + 1], -static_cast<float>(expected));
        }
    }
    EXPECT_EQ(ring.ConsumedFrames(), expected);
    EXPECT_LE(ring.WrittenFrames() - ring.ConsumedFrames(), ring.CapacityFrames());
}

INSTANTIATE_TEST_SUITE_P(WriteAndRead, FrameRingPortions,
                         ::testing::Values(Portions{1, 1}, Portions{3, 7}, Portions{64, 64},
                                           Portions{17, 5}, Portions{63, 2}, Portions{5, 100}),
                         [](const ::testing::TestParamInfo<Portions>& portions) {
                             return "Write" + std::to_string(portions.param.write) + "Read" +
                                    std::to_string(portions.param.read);
                         });

TEST(FrameRing, DiscardedFramesAreSkippedAndFreeTheirRoom) {
    FrameRing ring(16);
    uint64_t next = 0;
    WriteCounting(ring, next, 16);
    EXPECT_EQ(ring.FreeFrames(), 0u);
    ring.DiscardWritten();
    // The room comes back only once the consumer has stepped over the stale frames.
    EXPECT_EQ(ring.FreeFrames(), 0u);
    ring.SkipDiscarded();
    EXPECT_EQ(ring.FreeFrames(), 16u);
    WriteCounting(ring, next, 3);

    std::vector<float> out(8 * 2);
    ASSERT_EQ(ring.Read(out.data(), 8), 3u);
    EXPECT_EQ(out[0], 16.0f);
    EXPECT_EQ(out[4], 18.0f);
    EXPECT_EQ(ring.ConsumedFrames(), 19u);
}

// The render thread's and the callback's roles on two threads, in random portions, with
// discards: what the consumer sees only ever moves forward, frame by frame, except
// where a discard made it jump, and it ends with the last frame written.
TEST(FrameRing, AProducerAndAConsumerOnTwoThreadsKeepEveryFrameWhole) {
    FrameRing ring(256);
    constexpr uint64_t kFrames = 200000;
    std::thread producer([&ring] {
        std::mt19937 random(1);
        uint64_t next = 0;
        while (next < kFrames) {
            const size_t portion = std::min<uint64_t>(1 + random() % 300, kFrames - next);
            if (ring.FreeFrames() < portion) {
                std::this_thread::yield();
                continue;
            }
            WriteCounting(ring, next, portion);
            if (random() % 50 == 0 && next < kFrames) ring.DiscardWritten();
        }
    });
    std::mt19937 random(2);
    std::vector<float> out(512 * 2);
    float last = -1.0f;
    uint64_t jumps = 0;
    while (last < static_cast<float>(kFrames - 1)) {
        const size_t got = ring.Read(out.data(), 1 + random() % 512);
        for (size_t i = 0; i < got; ++i) {
            ASSERT_EQ(out[2 * i + 1], -out[2 * i]) << "a torn frame";
            ASSERT_GT(out[2 * i], last) << "a frame out of order";
            if (out[2 * i] != last + 1.0f) ++jumps;
            last = out[2 * i];
        }
        if (got == 0) std::this_thread::yield();
    }
    producer.join();
    EXPECT_EQ(last, static_cast<float>(kFrames - 1));
    EXPECT_EQ(ring.ConsumedFrames(), kFrames);
    RecordProperty("jumps", static_cast<int>(jumps));
}

}  // namespace
}  // namespace host::play
