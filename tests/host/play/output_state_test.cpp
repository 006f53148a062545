// The audio callback's work: frames from the ring, silence where it runs short, an
// underrun counted only where the ring should not have run short, the peak kept for
// the display, and neither an allocation nor a lock on the way.
#include "host/play/output_state.h"

#include <gtest/gtest.h>

#include <vector>

#include "host/validate/traffic_counter.h"

namespace host::play {
namespace {

constexpr size_t kFrames = 64;

void WriteFrames(FrameRing& ring, size_t frames, float value) {
    std::vector<float> samples(frames * 2, value);
    if (frames > 0) samples[0] = -2.0f * value;  // the loudest sample, and a negative one
    ring.Write(samples.data(), frames);
}

struct Situation {
    const char* name;
    size_t queued;  // frames in the ring when the callback asks for kFrames
    bool paused, seeking, finished;
    size_t expectedTaken;
    uint64_t expectedUnderruns;
};

TEST(OutputState, TheCallbackCountsOnlyTheUnderrunsThatAreOnes) {
    const Situation situations[] = {
        {"enough queued", 100, false, false, false, kFrames, 0},
        {"too few queued", 10, false, false, false, 10, 1},
        {"nothing queued", 0, false, false, false, 0, 1},
        {"paused", 100, true, false, false, 0, 0},
        {"rendering towards a seek", 10, false, true, false, 10, 0},
        {"the song's last frames", 10, false, false, true, 10, 0},
    };
    for (const Situation& s : situations) {
        FrameRing ring(256);
        OutputState state;
        WriteFrames(ring, s.queued, 0.25f);
        state.paused = s.paused;
        state.seeking = s.seeking;
        state.finished = s.finished;
        std::vector<float> output(kFrames * 2, 99.0f);
        EXPECT_EQ(FillFromRing(ring, state, output.data(), kFrames), s.expectedTaken) << s.name;
        EXPECT_EQ(state.underruns.load(), s.expectedUnderruns) << s.name;
        EXPECT_EQ(state.missingFrames.load(), s.expectedUnderruns ? kFrames - s.queued : 0)
            << s.name;
        for (size_t i = s.expectedTaken * 2; i < output.size(); ++i) {
            ASSERT_EQ(output[i], 0.0f) << s.name << ": no silence at " << i;
        }
        EXPECT_EQ(state.TakePeak(), s.expectedTaken ? 0.5f : 0.0f) << s.name;
        EXPECT_EQ(state.TakePeak(), 0.0f) << s.name << ": the peak is taken once";
    }
}

TEST(OutputState, PausedTheCallbackStillDropsWhatASeekLeftBehind) {
    FrameRing ring(64);
    OutputState state;
    WriteFrames(ring, 64, 0.25f);
    ring.DiscardWritten();
    state.paused = true;
    std::vector<float> output(kFrames * 2);
    FillFromRing(ring, state, output.data(), kFrames);
    EXPECT_EQ(ring.FreeFrames(), 64u);
}

TEST(OutputState, TheCallbackNeitherAllocatesNorLocks) {
    ASSERT_TRUE(validate::AllocationCountingWorks());
    ASSERT_TRUE(validate::LockCountingWorks());
    FrameRing ring(4096);
    OutputState state;
    std::vector<float> output(kFrames * 2);
    WriteFrames(ring, 1000, 0.25f);
    ring.DiscardWritten();
    WriteFrames(ring, 1000, 0.5f);
    validate::TrafficScope scope;
    for (int call = 0; call < 40; ++call) {
        state.paused = call % 7 == 3;
        FillFromRing(ring, state, output.data(), kFrames);  // the ring runs dry on the way
    }
    const validate::TrafficCount traffic = scope.Stop();
    EXPECT_EQ(traffic.allocations, 0u);
    EXPECT_EQ(traffic.frees, 0u);
    EXPECT_EQ(traffic.locks, 0u);
    EXPECT_GT(state.underruns.load(), 0u);
}

}  // namespace
}  // namespace host::play
